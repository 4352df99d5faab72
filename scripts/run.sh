#!/usr/bin/env bash
# Tries the monitor on this computer: installs what is missing, builds what
# changed (nothing, quickly, when nothing did), lays out the program folder
# ./program and starts the monitor from it (scripts/start-monitor.sh).
#
# A trial by default: no system command runs (restart, power-off, clock,
# network, mounts are listed in trial-root/trial-commands.txt instead), the
# system files it reads and writes are those under ./trial-root, a restart
# starts the monitor again and a power-off ends it.
#   ./scripts/run.sh --panel    on the panel itself: the real commands
#
# The IO board simulator (build/tests/ioboard/boardsim) is built too, so the
# README's "try it with the board simulator" works right after this.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target inmold-monitor mkprogramdir boardsim
exec bash scripts/start-monitor.sh "$@"
