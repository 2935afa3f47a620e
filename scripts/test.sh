#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs all tests, then the sanitizer configurations.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# As root, in a tree of root's (scripts/root-tree.sh): the packages first, as the copy needs rsync.
. "$root/scripts/root-tree.sh"
vntr_become_root "$@"
setup_started=$SECONDS
"$root/scripts/setup.sh"
vntr_root_tree "$@"
jobs=${VNTR_JOBS:-$(nproc)}
# Most tests wait (on their programs, timers and the single-instance lock) more than they compute:
# twice as many at once as there are cores keeps the cores busy.
test_jobs=$((jobs * 2))

# Each phase starts with the time of day and the time since the start, so a slow run shows where.
started=$setup_started
# The processor time used so far (user and system, of this script's children) shows what a phase
# would take on fewer cores.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
phase() {
  local s=$((SECONDS - started)) cpu
  # The builtin in this shell, not in a subshell, which has no children of its own.
  times >"$times_file"
  cpu=$(tail -1 "$times_file")
  printf '\n=== %s  +%dm%02ds  (processor time of the children so far: %s)  %s\n' \
    "$(date -u '+%F %T UTC')" $((s / 60)) $((s % 60)) "$cpu" "$*"
}

# Tests write only into their own temporary folders and the build folder: whatever a library keeps
# in a home folder (Qt's file dialog history) and the state folder (drive images, profiles) go into
# the build folder of the configuration being tested.
isolate() {
  export HOME="$1/tests/home" XDG_CONFIG_HOME="$1/tests/home/.config" XDG_STATE_HOME="$1/tests/home/.local/state"
  export XDG_CACHE_HOME="$1/tests/home/.cache" XDG_DATA_HOME="$1/tests/home/.local/share" VNTR_STATE_FOLDER="$1/test-state"
  mkdir -p "$HOME"
}

# Runs one configuration's tests, then names each case that used more than a third of its time
# limit (scripts/tight-cases.py), so the next case to grow tight shows before it fails: a note that
# never fails the phase. The phase ends with ctest's status.
run_tests() {
  local dir=$1 status=0
  rm -f "$dir/Testing/junit.xml"
  ctest --test-dir "$dir" -j "$test_jobs" --output-on-failure --no-tests=error --output-junit "$dir/Testing/junit.xml" ||
    status=$?
  python3 "$root/scripts/tight-cases.py" "$dir" "$dir/Testing/junit.xml" || true
  return "$status"
}

phase "release build"
# CI builds its release tree without line tables and benchmarks (scripts/build.sh ci); a developer's
# run builds everything.
if [ -n "${CI:-}" ]; then "$root/scripts/build.sh" ci; else "$root/scripts/build.sh" release; fi

phase "layer checks"
# platform/ lies below the program: no header of src/ and no target of src/ in it.
python3 "$root/scripts/check-platform.py" "$root/build"
# The switches for tests are read from the environment only by their gate.
python3 "$root/scripts/check-switches.py"
# No binary searches the working folder for its libraries.
"$root/scripts/check-runpath.sh" "$root/build"

# The test phases wait on their longest cases more than they compute: the next sanitizer build
# runs beside them at a lower priority and takes the processor they leave. It runs in a session of
# its own (ended with the script when a phase fails); its output goes to a file, shown when it fails;
# its phase waits for it.
builds=()
trap 'rm -f "$times_file"; for b in "${builds[@]}"; do kill -- -"$b" 2>/dev/null || true; done' EXIT
background() {
  local log=$1
  shift
  setsid nice -n 10 "$@" >"$log" 2>&1 &
  built=$!
  builds+=("$built")
}
await_build() {
  local pid=$1 log=$2
  if ! wait "$pid"; then
    tail -60 "$log"
    echo "the build beside the tests failed (whole output: $log)" >&2
    exit 1
  fi
  tail -3 "$log"
}
mkdir -p "$root/build-asan" "$root/build-tsan"
asan_log="$root/build-asan/build.log"
background "$asan_log" sh -c '"$1/scripts/build.sh" asan && "$1/scripts/build.sh" asan live_dmi_fuzz live_edid_fuzz live_ids_fuzz d3d9_scene_fuzz' sh "$root"
asan_build=$built

phase "release tests"
(isolate "$root/build" && run_tests "$root/build")

phase "screenshots"
# Pictures of the widgets and pages under Xvfb; fails when one is missing.
"$root/scripts/screenshots.sh"

phase "ASan+UBSan build"
# Core code (no Qt) under AddressSanitizer and UndefinedBehaviorSanitizer: every test of it, and the
# fuzzers (started beside the release tests, above).
await_build "$asan_build" "$asan_log"
tsan_log="$root/build-tsan/build.log"
background "$tsan_log" "$root/scripts/build.sh" tsan
tsan_build=$built

phase "ASan+UBSan tests"
# log4cxx's rolling appender frees its policy with a mismatched size when the process ends (a
# fault inside the library, which is not built with the sanitizer): not ours to report.
# Mesa's software renderer draws on the calling thread and keeps no shader-cache thread: the leak
# check stops every thread at exit, and once crashed on a renderer thread that was going away.
(isolate "$root/build-asan" &&
  ASAN_OPTIONS=detect_leaks=1:new_delete_type_mismatch=0 UBSAN_OPTIONS=print_stacktrace=1 \
    LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true \
    run_tests "$root/build-asan")

phase "fuzzing"
# The parsers of outside input, fuzzed for a short bounded time each, as many at once as there are
# cores: each fuzzer uses one.
fuzz() {
  local name=$1 log="$root/build-asan/fuzz/$1.log"
  shift
  "$root/build-asan/fuzz/$name" -max_total_time=20 "$@" >"$log" 2>&1 || { tail -40 "$log"; echo "$name failed" >&2; return 1; }
}
# The 3D layer's scene loader (a script names the file), from a small skinned, animated scene.
corpus="$root/build-asan/fuzz/scene-corpus"
rm -rf "$corpus" && mkdir -p "$corpus" && cp "$root"/platform/d3d9/fuzz/corpus/* "$corpus"/
fuzzers=(live_dmi_fuzz live_edid_fuzz live_ids_fuzz d3d9_scene_fuzz)
failed=0
for ((i = 0; i < ${#fuzzers[@]}; i += jobs)); do
  pids=()
  for f in "${fuzzers[@]:i:jobs}"; do
    if [ "$f" = d3d9_scene_fuzz ]; then fuzz "$f" -max_len=8192 "$corpus" & else fuzz "$f" -max_len=4096 & fi
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
done
[ "$failed" -eq 0 ]

phase "TSan build"
# The engine's script runner, the machine model, the test execution client and the headless mode
# (in this process and the whole program), their threads and callbacks under ThreadSanitizer
# (started beside the ASan+UBSan tests, above).
await_build "$tsan_build" "$tsan_log"

phase "TSan tests"
(isolate "$root/build-tsan" &&
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
    run_tests "$root/build-tsan")

phase "done"
