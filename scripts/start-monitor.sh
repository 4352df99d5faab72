#!/usr/bin/env bash
# Lays out the program folder and starts the built monitor from it (run.sh
# builds first). Without cameras or IO board it comes up in its
# demonstration mode. A trial without a display runs on a virtual X screen
# served over VNC on port 5900 of the loopback address only: the screen
# starts and stops detection, so it is reached through an SSH tunnel, never
# straight from the plant network. A panel without a display does not start
# (docs/panel.md): it would monitor with nothing on its own screen.
#
#   start-monitor.sh [--panel] [--port <port>] [monitor arguments...]
#
# --port names the IO board's port of a new program folder (as mkprogramdir
# takes it: /dev/ttyS2, COM2 ...), stored in its settings before anything
# claims the factory's /dev/ttyS0: a second panel beside a running one.
#
# A trial by default: INMOLD_TRIAL is set, so no system command runs (each
# is listed in trial-root/trial-commands.txt), and every system path (/dev,
# /etc, /mnt, /tmp keys) lies under the folder "trial-root" beside the
# program folder. With --panel the monitor runs as on the panel: restart,
# power-off, clock, network and mount commands act on this computer.
#
# INMOLD_BUILD_DIR (default ./build) and INMOLD_PROGRAM_DIR (default
# ./program) name other folders; INMOLD_VNC_PORT another port.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${INMOLD_BUILD_DIR:-$root/build}"
program="${INMOLD_PROGRAM_DIR:-$root/program}"

panel=0
port=()
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --panel) panel=1 ;;
    --port) port=(--port "${2:-}"); shift ;;
    --port=*) port=(--port "${1#--port=}") ;;
    *) args+=("$1") ;;
  esac
  shift
done

# Before anything is laid out: a panel started by a service at boot with no
# screen to show on would run unseen.
if [ "$panel" = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'TEXT'
Panel: no display to show the monitor on, so it is not started. Give it the
panel's own screen: DISPLAY=:0 (with XAUTHORITY) for the panel's X session,
or QT_QPA_PLATFORM=eglfs or linuxfb where the panel has no X server.
See docs/panel.md.
TEXT
  exit 2
fi

# A trial's system files lie beside its program folder.
trial="$(dirname "$(realpath -m -s "$program")")/trial-root"
sysroot=()
[ "$panel" = 1 ] || sysroot=(INMOLD_SYSROOT="$trial")

# A trial's demonstration cameras get templates and regions that judge its
# pictures as they look; on a panel what a trial laid there and nobody
# changed is removed, and the cameras' set-up is the operator's. Before it
# lays anything out, mkprogramdir refuses a folder or a board's port that a
# running monitor holds (4), and a trial in a panel's folder (5), and says
# why: one monitor drives a board, and nothing beside a panel's monitor
# changes what it counts and journals.
layout=()
[ "$panel" = 1 ] || layout=(--demonstration)
laid=0
env "${sysroot[@]+"${sysroot[@]}"}" "$build/tools/mkprogramdir" "${layout[@]+"${layout[@]}"}" \
  "${port[@]+"${port[@]}"}" "$program" \
  "$root/resources/programdir" || laid=$?
# 3: only the removal of a trial's set-up failed. The monitor's start tries
# it again and, failing, tells the operator and holds the clamp: a panel
# with a screen that says why beats a panel that does not start.
if [ "$laid" = 3 ] && [ "$panel" = 1 ]; then
  echo "The demonstration set-up a trial laid is still there: the monitor's start tries again." >&2
elif [ "$laid" != 0 ]; then
  exit "$laid"
fi
program="$(cd "$program" && pwd)"

if [ "$panel" = 1 ]; then
  unset INMOLD_TRIAL
  echo "Panel: restart, power-off, clock, network and mount commands act on this computer."
else
  mkdir -p "$trial/dev" "$trial/etc/network" "$trial/mnt" "$trial/tmp"
  # The kernel's own views, read only: the network pages and the cameras'
  # places on the bus are this computer's.
  for d in proc sys; do
    [ -e "$trial/$d" ] || ln -s "/$d" "$trial/$d"
  done
  # The network pages start from copies of this computer's files; what
  # they write stays in the trial.
  for f in /etc/network/interfaces /etc/hostname /etc/hosts; do
    if [ -f "$f" ] && [ ! -e "$trial$f" ]; then cat "$f" >"$trial$f"; fi
  done
  # USB cameras (V4L2) are used as they are.
  for v in /dev/video*; do
    if [ -e "$v" ] && [ ! -e "$trial$v" ]; then ln -s "$v" "$trial$v"; fi
  done
  export INMOLD_TRIAL=1 INMOLD_SYSROOT="$trial"
  echo "Trial: no restart, power-off, clock, network or mount command runs (they are listed in"
  echo "$trial/trial-commands.txt); a restart starts the monitor again, a power-off ends it."
  echo "On a panel: ./scripts/run.sh --panel"
fi

cd "$program"
monitor="$build/monitor/inmold-monitor"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  exec "$monitor" "${args[@]+"${args[@]}"}"
fi

VNC_PORT="${INMOLD_VNC_PORT:-5900}"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 143' INT TERM

# A free display number, chosen by the X server itself.
displayfile="$(mktemp)"
Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$displayfile" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do
  [ -s "$displayfile" ] && break
  sleep 0.1
done
display=":$(head -n1 "$displayfile")"
rm -f "$displayfile"
[ "$display" != ":" ] || { echo "the virtual X screen did not start" >&2; exit 1; }

x11vnc -display "$display" -localhost -rfbport "$VNC_PORT" -forever -shared -nopw -quiet >/dev/null 2>&1 &
pids+=($!)
echo "No display: the monitor's screen is served over VNC on 127.0.0.1:$VNC_PORT only."
echo "From another machine: ssh -L $VNC_PORT:localhost:$VNC_PORT <user>@$(hostname), then 'vncviewer localhost:$VNC_PORT'."
DISPLAY="$display" "$monitor" "${args[@]+"${args[@]}"}"
