#!/usr/bin/env bash
# Configures and builds one configuration: build.sh [release|ci|asan|tsan] [targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
shift || true
jobs=${VNTR_JOBS:-$(nproc)}
# Precompiled headers would otherwise keep ccache from caching the tests' objects.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Paths relative to the checkout, so several checkouts of the project share cached objects.
export CCACHE_BASEDIR="$root"

case "$kind" in
  release) dir="$root/build"; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  # CI: what the tests need, without line tables and benchmarks, which only make a fresh build longer.
  ci) dir="$root/build"; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVNTR_DEBUG_INFO=OFF -DVNTR_BUILD_BENCH=OFF) ;;
  asan) dir="$root/build-asan"; args=(-DCMAKE_BUILD_TYPE=Asan -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DVNTR_BUILD_BENCH=OFF -DVNTR_BUILD_GUI=OFF) ;;
  # ThreadSanitizer: the tests of the threaded core only (the engine's script runner, the machine
  # model, the test execution client, the headless mode, the snapshot and the test-module API's
  # reader), and what they need.
  tsan) dir="$root/build-tsan"
    tests=(script_tests machine_tests client_tests cmdline_tests cmdline_program_tests snapshot_tests snapshot_entry_tests snapshot_program_tests kuvo5_tests)
    args=(-DCMAKE_BUILD_TYPE=Tsan -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DVNTR_BUILD_BENCH=OFF -DVNTR_BUILD_GUI=OFF
      "-DVNTR_ONLY_TESTS=$(IFS=';'; echo "${tests[*]}")")
    if [ $# -eq 0 ]; then set -- "${tests[@]}"; fi ;;
  *) echo "unknown configuration: $kind" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "$@"
else
  cmake --build "$dir" -j "$jobs"
fi
