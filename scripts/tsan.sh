#!/usr/bin/env bash
# Builds every test program with -fsanitize=thread into ./build-tsan and runs
# them (camera_tsan too, the frame hand-off's own program); any report fails
# the run, wherever it is written: by a test program, by a child it forked
# (the power-cut tests') or by a monitor it started (the black-box tests).
# The sanitizer writes its reports into build-tsan/sanitizer-reports rather
# than on the programs' error output, and the run fails when that folder is
# not empty at its end. So does a canary race that is not reported. Qt's
# mutexes and semaphores, posted events, queued calls and signals, a
# QThread's end and the tasks of the program's own thread pools are
# announced to the sanitizer, and Qt's own work of posting and of the event
# loop goes unchecked (tests/support/tsanqt.cpp, built into the monitor too
# under this sanitizer); so is OpenCV's count of a frame's references
# (tests/support/tsancv.cpp); what stays unseen inside Qt or a library under
# it is suppressed by tests/tsan.supp, each entry with its reason. Arguments
# are passed to ctest (for example -R monitor).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ ! -f build-tsan/build.ninja ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINMOLD_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
fi
cmake --build build-tsan --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Background workers never end, so a test program that ran a job is
# multi-threaded when a power-cut test forks a child that starts a writer's
# thread; the idle workers wait on a condition variable and hold no lock.
options="die_after_fork=0:halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
# Races the sanitizer must still report under these suppressions and
# announcements (tests/support/tsan_canary.cpp): on the program's own memory
# that Qt's code copies, in a slot a signal calls in place, in a function
# the event loop runs, in a slot called for a signal another thread emitted
# again after a write the first call reads, and on a frame read without a
# reference while it is freed. What would hide them would hide the
# program's own.
for race in copy slot event queued unheld; do
  status=0
  output=$(TSAN_OPTIONS="$options" build-tsan/tests/support/tsan_canary "$race" 2>&1) || status=$?
  if [ "$status" -ne 66 ] || ! grep -q "WARNING: ThreadSanitizer: data race" <<<"$output"; then
    echo "tsan.sh: the canary race '$race' (tests/support/tsan_canary.cpp) was not reported" >&2
    echo "$output" >&2
    exit 1
  fi
done
# And hand-overs it must not report: a frame read under a reference and
# freed on another thread once the last one went (OpenCV's count of
# references, announced by tests/support/tsancv.cpp), and a slot called for
# a signal another thread emitted after a write it reads (the call's event
# announced by tests/support/tsanqt.cpp).
for handover in frame posted; do
  status=0
  output=$(TSAN_OPTIONS="$options" build-tsan/tests/support/tsan_canary "$handover" 2>&1) || status=$?
  if [ "$status" -ne 0 ] || grep -q "WARNING: ThreadSanitizer" <<<"$output"; then
    echo "tsan.sh: the hand-over '$handover' (tests/support/tsan_canary.cpp) is reported" >&2
    echo "$output" >&2
    exit 1
  fi
done
echo "tsan.sh: the canary races were reported"
# Every process of the run writes its reports here (tsan.<pid>); camera_tsan,
# which runs with its own suppressions, too (tests/camera/CMakeLists.txt).
reports="$PWD/build-tsan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="$options:log_path=$reports/tsan"
status=0
ctest --test-dir build-tsan --output-on-failure --timeout 1800 "$@" || status=$?
bash scripts/sanitizer-reports.sh "$reports" tsan.sh || status=1
exit "$status"
