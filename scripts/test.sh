#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs all tests, then the sanitizer configurations.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/setup.sh"

"$root/scripts/build.sh" release
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
# Pictures of the widgets under Xvfb; fails when one is missing.
"$root/scripts/screenshots.sh"

# Core code (no Qt) under AddressSanitizer and UndefinedBehaviorSanitizer.
asan_targets=(runtime_tests process_tests binding_tests pelgra_tests engine_tests script_tests machine_tests scripts_tests client_tests cmdline_tests cmdline_program_tests)
"$root/scripts/build.sh" asan "${asan_targets[@]}"
# log4cxx's rolling appender frees its policy with a mismatched size when the process ends (a
# fault inside the library, which is not built with the sanitizer): not ours to report.
ASAN_OPTIONS=detect_leaks=1:new_delete_type_mismatch=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure -E '_NOT_BUILT'

# The engine's script runner, the machine model, the test execution client and the headless mode
# (in this process and the whole program), their threads and callbacks under ThreadSanitizer.
tsan_targets=(script_tests machine_tests client_tests cmdline_tests cmdline_program_tests)
"$root/scripts/build.sh" tsan "${tsan_targets[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$root/build-tsan" -j "$jobs" --output-on-failure -E '_NOT_BUILT'
