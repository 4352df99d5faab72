#!/usr/bin/env bash
# Builds the test programs that run threads with -fsanitize=thread into
# ./build-tsan and runs them; any report fails the run, and so does a canary
# race that is not reported. Qt's mutexes and semaphores, posted events,
# queued calls and signals, a QThread's end and the tasks of the program's
# own thread pools are announced to the sanitizer, and Qt's own work of
# posting and of the event loop goes unchecked (tests/support/tsanqt.cpp);
# so is OpenCV's count of a frame's references (tests/support/tsancv.cpp);
# what stays unseen inside Qt or a library under it is suppressed by
# tests/tsan.supp, each entry with its reason. Arguments are passed to ctest
# (for example -R monitor).
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAMS=(platform support camera ioboard cycle cycle_schedules monitor mainscreen netlink settings statistics editor views)
bash scripts/install-deps.sh
if [ ! -f build-tsan/build.ninja ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINMOLD_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
fi
cmake --build build-tsan --parallel "$(nproc)" --target "${PROGRAMS[@]/#/test_}" tsan_canary
regex="^($(IFS='|'; echo "${PROGRAMS[*]}"))\$"
# Background workers never end, so a test program that ran a job is
# multi-threaded when a power-cut test forks a child that starts a writer's
# thread; the idle workers wait on a condition variable and hold no lock.
export TSAN_OPTIONS="die_after_fork=0:halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
# Races the sanitizer must still report under these suppressions and
# announcements (tests/support/tsan_canary.cpp): on the program's own memory
# that Qt's code copies, in a slot a signal calls in place, in a function
# the event loop runs, and on a frame read without a reference while it is
# freed. What would hide them would hide the program's own.
for race in copy slot event unheld; do
  status=0
  output=$(build-tsan/tests/support/tsan_canary "$race" 2>&1) || status=$?
  if [ "$status" -ne 66 ] || ! grep -q "WARNING: ThreadSanitizer: data race" <<<"$output"; then
    echo "tsan.sh: the canary race '$race' (tests/support/tsan_canary.cpp) was not reported" >&2
    echo "$output" >&2
    exit 1
  fi
done
# And a hand-over it must not report: a frame read under a reference and
# freed on another thread once the last one went (OpenCV's count of
# references, announced by tests/support/tsancv.cpp).
status=0
output=$(build-tsan/tests/support/tsan_canary frame 2>&1) || status=$?
if [ "$status" -ne 0 ] || grep -q "WARNING: ThreadSanitizer" <<<"$output"; then
  echo "tsan.sh: a frame freed after its last reference went is reported (tests/support/tsancv.cpp)" >&2
  echo "$output" >&2
  exit 1
fi
echo "tsan.sh: the canary races were reported"
ctest --test-dir build-tsan --output-on-failure -R "$regex" --timeout 1800 "$@"
