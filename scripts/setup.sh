#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config python3 clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n xvfb xauth xdotool xclip openbox x11-utils fonts-dejavu-core liblog4cxx-dev libpugixml-dev imagemagick adwaita-icon-theme
  libegl-dev libgl-dev libosmesa6-dev libgl1-mesa-dri libassimp-dev libfreetype-dev
  libpci-dev pci.ids usb.ids lshw hwinfo memtester
  libfontconfig-dev libstb-dev mold libicu-dev libxcb1-dev
  systemd
  # The scripts' own: root's copy of a user's checkout, and sudo for a user's run.
  rsync sudo
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
# Another installation (such as this script started a second time beside the first) may hold the
# package manager's lock: wait for it, up to ten minutes, rather than fail at once.
lock_timeout=600
apt=("${sudo_cmd[@]}" apt-get -o "DPkg::Lock::Timeout=$lock_timeout")
run_apt() {
  local code=0
  "${apt[@]}" "$@" || code=$?
  if [ "$code" -ne 0 ]; then
    echo "setup.sh: 'apt-get $1' failed (exit code $code). If another package installation held the" \
      "package manager's lock for more than $lock_timeout seconds, let it finish and run this script again." >&2
    exit "$code"
  fi
}
run_apt update
run_apt install -y --no-install-recommends "${missing[@]}"
