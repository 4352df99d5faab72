#!/usr/bin/env bash
# Builds the test programs that run threads with -fsanitize=thread into
# ./build-tsan and runs them; any report fails the run. Qt's mutexes and
# semaphores, posted events, queued calls and signals, and a QThread's end
# are announced to the sanitizer (tests/support/tsanqt.cpp); what stays
# unseen inside Qt or a library under it is suppressed by tests/tsan.supp,
# each entry with its reason. Arguments are passed to ctest (for example -R monitor).
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAMS=(platform support camera ioboard cycle cycle_schedules monitor mainscreen netlink settings statistics)
bash scripts/install-deps.sh
if [ ! -f build-tsan/build.ninja ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINMOLD_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
fi
cmake --build build-tsan --parallel "$(nproc)" --target "${PROGRAMS[@]/#/test_}"
regex="^($(IFS='|'; echo "${PROGRAMS[*]}"))\$"
export TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
ctest --test-dir build-tsan --output-on-failure -R "$regex" --timeout 1800 "$@"
