#!/usr/bin/env bash
# Builds every test program with -fsanitize=address into ./build-asan and
# runs them; any report (a read or write out of bounds or of freed memory, a
# frame block read after it was given back) fails the run, wherever it is
# written: by a test program, by a child it forked (the power-cut tests') or
# by a monitor it started (the black-box tests). The sanitizer writes its
# reports into build-asan/sanitizer-reports, and the run fails when that
# folder is not empty at its end. OpenCV's images are made exact-sized
# there (tests/support/asancv.cpp), so that a read one byte past a frame is
# reported as one past a frame block is.
# Arguments are passed to ctest (for example -R camera).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ ! -f build-asan/build.ninja ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINMOLD_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address \
    -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address >/dev/null
fi
cmake --build build-asan --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Leaks are not checked: the program keeps its process-long objects (the
# background workers, the frame keeper, the skins) on purpose, and a test
# program may end with a job still on its way. The stand-in slow disk is
# laid under the built monitor with LD_PRELOAD (tests/blackbox).
# camera_asan runs with options of its own: its death test reads the report
# it expects on its error output.
# The sanitizer's quarantine of freed memory is drained a tenth at a time
# by whichever thread frees past it, and its default 256 MB make that a
# stretch of 50-250 ms of unmapping on the GUI thread (measured with perf,
# the frames' 16 MB blocks in it) while the tests wait for its passes.
# 32 MB still keeps what was freed during a pass and well beyond, drained
# in small pieces; and the allocator does
# not give free memory back to the system on a timer (each time on the
# thread that frees, with the same unmapping).
quarantine="quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1"
reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:verify_asan_link_order=0:$quarantine:log_path=$reports/asan"
status=0
ctest --test-dir build-asan --output-on-failure "$@" || status=$?
bash scripts/sanitizer-reports.sh "$reports" asan.sh || status=1
exit "$status"
