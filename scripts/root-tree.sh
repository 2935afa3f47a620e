# Sourced by the scripts that build and run the program (run-sample.sh, test.sh, screenshots.sh).
#
# The program and its tests run as root, and root runs only an installation that root alone can
# change: the executables, the installation data and the fixture machines, along their whole path
# from "/". A checkout in a user's home folder is the user's, so it cannot hold them. These two
# functions make the set-up work from any checkout:
#   vntr_become_root "$@"  as a user, starts the script again through sudo (or, after sudo's own
#                          refusal, says in one line that the run needs root and ends), before
#                          anything is built;
#   vntr_root_tree "$@"    as root, in a checkout that is not root's alone, copies the checkout into
#                          a folder of root's ($VNTR_TREES/NAME, printed) and starts the same script
#                          there: the build, the installation and the tests' fixtures are then root's.
# A checkout that is root's alone along its whole path and throughout (a clone root made in a folder
# of root's) is built where it is.

# Where the copies go: made root's, mode 0755, on first use.
VNTR_TREES=/var/cache/vantrel-dev
# What the copy leaves out: the build folders (the copy has its own) and git's data.
vntr_tree_excludes=(--exclude=/build/ --exclude='/build-*/' --exclude=/.git/)

vntr_become_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  local me
  me=$(basename "$0")
  if command -v sudo >/dev/null 2>&1 && sudo -v; then
    # sudo keeps no environment but the named: the display for --desktop (the user's default
    # authority file named, as root's home has none) and the settings of the scripts themselves.
    if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
      export XAUTHORITY="$HOME/.Xauthority"
    fi
    exec sudo --preserve-env=DISPLAY,XAUTHORITY,CI,VNTR_JOBS,CCACHE_DISABLE "$0" "$@"
  fi
  echo "$me: the program and its tests run only as root: run this as root, or as a user who may use sudo." >&2
  exit 1
}

# Prints why `path` is not root's alone along its whole path from "/" and below (empty when it is).
vntr_not_root_only() {
  local path=$1 step="" part
  local -a parts
  IFS=/ read -r -a parts <<<"${path#/}"
  for part in "" "${parts[@]}"; do
    step="$step/$part"
    step=${step//\/\//\/}
    if [ -L "$step" ]; then echo "\"$step\" is a link"; return; fi
    if [ "$(stat -c %u "$step")" != 0 ]; then echo "\"$step\" is owned by user $(stat -c %u "$step")"; return; fi
    if [ $((0$(stat -c %a "$step") & 022)) -ne 0 ]; then echo "\"$step\" can be written by others"; return; fi
  done
  # The whole checkout, its build folders and git's data included: a user's CMakeCache.txt or git
  # hook in a checkout of root's would run the user's code as root.
  local found
  found=$(find "$path" -xdev ! -type l \( ! -uid 0 -o -perm /022 \) -print -quit)
  if [ -n "$found" ]; then echo "\"$found\" is not root's alone"; fi
}

# Run as root with the script's arguments; `root` is the checkout. Returns in a checkout of root's
# alone; otherwise runs the script in the copy and never returns. Arguments that name files of the
# checkout name the copy's.
vntr_root_tree() {
  local why
  why=$(vntr_not_root_only "$root")
  [ -z "$why" ] && return 0
  local name dest
  name="$(basename "$root")-$(printf '%s' "$root" | sha256sum | cut -c1-8)"
  dest="$VNTR_TREES/$name"
  if [ -e "$VNTR_TREES" ] || [ -L "$VNTR_TREES" ]; then
    local bad
    bad=$(vntr_not_root_only "$VNTR_TREES")
    if [ -n "$bad" ] || [ ! -d "$VNTR_TREES" ]; then
      echo "$(basename "$0"): the copies' folder $VNTR_TREES cannot be used: ${bad:-not a folder}" >&2
      exit 1
    fi
  else
    install -d -m 0755 -o root -g root "$VNTR_TREES"
  fi
  echo "This checkout is not root's alone ($why): building from a copy of root's in $dest" \
    "(remove it with: sudo rm -rf $dest)."
  (
    # Two scripts started side by side copy one after the other.
    flock 9
    install -d -m 0755 -o root -g root "$dest"
    # Root's: nothing others can write, no set-id bit (a user's file must not become a program that
    # runs as root), no pipe or device, no link out of the tree. Each file keeps its mode otherwise.
    rsync -a --delete --safe-links --no-devices --no-specials --chown=0:0 --chmod=go-w,ug-s \
      "${vntr_tree_excludes[@]}" "$root/" "$dest/"
  ) 9>"$VNTR_TREES/.$name.lock"
  local -a args=()
  local a real
  for a in "$@"; do
    if [ -e "$a" ]; then
      real=$(realpath "$a")
      if [[ "$real" == "$root/"* ]]; then a="$dest/${real#"$root/"}"; else a=$real; fi
    fi
    args+=("$a")
  done
  exec "$dest/scripts/$(basename "$0")" "${args[@]}"
}
