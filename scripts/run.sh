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

# A trial does not run beside a panel's monitor (docs/panel.md). The monitor
# and its lay-out refuse it too, but only once they are built: this tree may
# be the panel's, and the build would take the panel's processors. A panel's
# monitor holds a name in the kernel's abstract socket space ("ss -xl" lists
# it), which no build is needed to see.
panel=0
for a in "$@"; do
  [ "$a" != "--panel" ] || panel=1
done
if [ "$panel" = 0 ] && grep -q ' @inmold-monitor panel$' /proc/net/unix 2>/dev/null; then
  holder="$(ss -xlpn 2>/dev/null | sed -n 's/.*@inmold-monitor panel .*pid=\([0-9]*\).*/\1/p' | head -n1 || true)"
  [ -n "$holder" ] || holder="unknown to this user: ss -xlp as root names it"
  echo "A panel's monitor runs on this computer (process $holder): a trial does not start beside it." \
    "Nothing was built or laid out (docs/panel.md)." >&2
  exit 4
fi

bash scripts/build.sh --target inmold-monitor mkprogramdir boardsim
exec bash scripts/start-monitor.sh "$@"
