#!/usr/bin/env bash
# Whether scripts/root-tree.sh takes a checkout for root's alone: each case lays out a small tree in
# a folder of root's and asks vntr_not_root_only, which decides between building in place and
# building from a copy of root's. Run as root in a build folder that is root's along its whole path;
# otherwise skipped (77).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=${1:?usage: root-tree-test.sh WORK_FOLDER}
. "$here/../root-tree.sh"

if [ "$(id -u)" -ne 0 ]; then echo "skipped: the cases make files of another user, which needs root"; exit 77; fi
rm -rf "$work" && install -d -m 0755 "$work" || exit 1
if [ -n "$(vntr_not_root_only "$work")" ]; then
  echo "skipped: $work is not root's alone along its whole path: $(vntr_not_root_only "$work")"
  exit 77
fi

nobody=65534
alone="root's alone"
failed=0
# case NAME EXPECTED(fine|refused) SETUP: SETUP runs in a fresh checkout made of root's files.
case_() {
  local name=$1 expected=$2 setup=$3 tree="$work/checkout" why
  rm -rf "$tree"
  install -d -m 0755 "$tree/src" "$tree/build" "$tree/build-asan" "$tree/.git/hooks"
  echo 'int main() {}' >"$tree/src/main.cpp"
  echo 'CMAKE_BUILD_TYPE:STRING=Release' >"$tree/build/CMakeCache.txt"
  echo '[core]' >"$tree/.git/config"
  chmod 0644 "$tree/src/main.cpp" "$tree/build/CMakeCache.txt" "$tree/.git/config"
  (cd "$tree" && eval "$setup") || { echo "FAIL $name: its set-up failed"; failed=$((failed + 1)); return; }
  why=$(vntr_not_root_only "$tree")
  if { [ "$expected" = fine ] && [ -n "$why" ]; } || { [ "$expected" = refused ] && [ -z "$why" ]; }; then
    echo "FAIL $name: expected $expected, got \"${why:-$alone}\""
    failed=$((failed + 1))
  else
    echo "ok   $name: ${why:-$alone}"
  fi
}

case_ "root's throughout"                    fine    ':'
case_ "a link to another user's file"        fine    "touch ../elsewhere && chown $nobody ../elsewhere && ln -s ../elsewhere src/link"
case_ "another user's source file"           refused "chown $nobody src/main.cpp"
case_ "another user's build cache"           refused "chown $nobody build/CMakeCache.txt"
case_ "another user's build folder"          refused "chown $nobody build"
case_ "a sanitizer build writable by others" refused "touch build-asan/rules.ninja && chmod 0666 build-asan/rules.ninja"
case_ "another user's git hook"              refused "touch .git/hooks/post-checkout && chown $nobody .git/hooks/post-checkout"
case_ "git's data writable by the group"     refused "chmod 0664 .git/config"
case_ "the checkout itself another user's"   refused "chown $nobody ."

rm -rf "$work"
echo "$failed failed"
[ "$failed" -eq 0 ]
