#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and runs its main job on the bundled sample machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The program runs as root, from an installation of root's (scripts/root-tree.sh): a user's run
# starts again through sudo, and a user's checkout is built from a copy of root's.
. "$root/scripts/root-tree.sh"
vntr_become_root "$@"
"$root/scripts/setup.sh"
vntr_root_tree "$@"
# Only what the run needs: the installation tree and the front-end simulator (the tests are built
# by scripts/test.sh, into the same build folder: under CI in its configuration).
kind=release
if [ -n "${CI:-}" ]; then kind=ci; fi
"$root/scripts/build.sh" "$kind" vntr_installation vntr_frontend_sim

# --desktop: the desktop program on the current display instead, on the sample machine with the
# installation's registry store, as root (the program needs administrator rights), keeping only the
# display: sudo --preserve-env=DISPLAY,XAUTHORITY ./scripts/run-sample.sh --desktop
if [[ "${1:-}" == "--desktop" ]]; then
  export VNTR_MACHINE="$root/build/install/Machines/sample-machine.xml"
  set +e
  "$root/build/install/vntr5qelw32" "-Dvntrinc.registry.store=$root/build/install/registry.xml"
  code=$?
  set -e
  echo "vntr5qelw32 ended with exit code $code (the program log is $root/build/install/Logging/vantrel.log)"
  exit $code
fi

# The main job: the headless mode on the sample machine's prepared system script (or the script
# named as the first argument), in a working folder of its own. The front-end simulator plays the
# front end: it reads results.xml while the run goes, answers every message box with its first
# button, and prints the final results and the event log. Run as root: the mode needs
# administrator rights.
# The installation reads the machine it runs on; the sample's scripts are made for the bundled
# sample machine, so it is named here (leave VNTR_MACHINE out to diagnose this machine instead).
export VNTR_MACHINE="$root/build/install/Machines/sample-machine.xml"
script=$(realpath "${1:-$root/build/install/scripts/system.xml}")
work=$(mktemp -d)
set +e
# The installation's own registry store holds its folder and product version (data/registry.xml.in).
"$root/build/tests/vntr_frontend_sim" --work "$work" --timeout 600 \
  "$root/build/install/vntr5qelw32" "-Dvntrinc.registry.store=$root/build/install/registry.xml" -s "$script"
code=$?
set -e
echo "vntr5qelw32 -s ended with exit code $code; its files are in $work (the program log is $root/build/install/Logging/vantrel.log)"
exit $code
