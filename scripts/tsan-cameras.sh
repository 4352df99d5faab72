#!/usr/bin/env bash
# Runs the monitor's main window under the thread sanitizer with eight
# simulated cameras and the board simulator as its IO board, in real time
# for a few minutes (tests/cycle/soak_eightcameras.cpp): machine cycles
# judged OK and alarms cleared by the safety door, every grab thread,
# judgement, writer and the board's link running beside the cycle. Built
# into ./build-tsan as scripts/tsan.sh builds it, with the same
# announcements and suppressions; any report fails the run, and so does a
# cycle that does not complete.
#
#   tsan-cameras.sh [seconds]   (default 180)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-180}"
bash scripts/install-deps.sh
if [ ! -f build-tsan/build.ninja ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINMOLD_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
fi
cmake --build build-tsan --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target test_cycle_soak
reports="$PWD/build-tsan/sanitizer-reports-cameras"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="die_after_fork=0:halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp:log_path=$reports/tsan"
status=0
QT_QPA_PLATFORM=offscreen INMOLD_TEST_MODE=1 INMOLD_SOURCE_DIR="$PWD" INMOLD_SOAK_SECONDS="$seconds" \
  build-tsan/tests/cycle/test_cycle_soak || status=$?
bash scripts/sanitizer-reports.sh "$reports" tsan-cameras.sh || status=1
exit "$status"
