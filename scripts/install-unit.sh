#!/usr/bin/env bash
# Installs the panel's service unit from this tree (docs/panel.md): at the
# first installation and after every update of the tree, as root.
#
#   install-unit.sh [<unit name>]        (inmold-monitor by default)
#
# The unit is scripts/inmold-monitor.service with this tree's path in place
# of /opt/inmold, so an update of the tree brings its unit with it. The
# panel's own settings (its program folder and screen) live in the drop-in
# <unit name>.service.d/panel.conf beside it, made once and never replaced:
# from the unit installed before, when that one was not made here (an older
# version's, which the technician edited), else from
# scripts/inmold-monitor-panel.conf, to be edited. Such a unit is kept
# beside as <unit name>.service.before-<date>. Then systemd reloads its
# units; the running monitor goes on until its next start.
#
# INMOLD_SYSROOT moves the system's root (the tests).
set -euo pipefail
tree="$(cd "$(dirname "$0")/.." && pwd)"
name="${1:-inmold-monitor}"
root="${INMOLD_SYSROOT:-}"
root="${root%/}"

if ! [[ "$name" =~ ^[A-Za-z0-9_.@-]+$ ]]; then
  echo "install-unit: \"$name\" is no unit name (letters, digits, _ . @ -)" >&2
  exit 2
fi
# systemd takes the unit's paths as written: no blank or quote may be in them.
if ! [[ "$tree" =~ ^[A-Za-z0-9_./+-]+$ ]]; then
  echo "install-unit: the tree's path $tree has characters a unit's command line cannot hold; move the tree" >&2
  exit 2
fi

units="$root/etc/systemd/system"
unit="$units/$name.service"
dropins="$units/$name.service.d"
conf="$dropins/panel.conf"
marker="# Made from $tree/scripts/inmold-monitor.service by scripts/install-unit.sh"

# A file in place at once, complete or not at all, whatever cuts the power.
put() {
  local target="$1" text="$2"
  printf '%s\n' "$text" >"$target.new"
  sync "$target.new"
  mv -f "$target.new" "$target"
  sync "$(dirname "$target")"
}

new="$marker: an update
# replaces this file. The panel's own settings: $name.service.d/panel.conf.
$(sed "s|/opt/inmold|$tree|g" "$tree/scripts/inmold-monitor.service")"

mkdir -p "$dropins"
said=()
earlier=""
if [ -f "$unit" ] && ! grep -qxF -- "$marker: an update" "$unit"; then
  earlier="$unit.before-$(date +%Y%m%d-%H%M%S)"
  cp -p "$unit" "$earlier"
  sync "$earlier"
  said+=("The unit installed before is kept as $earlier.")
  was="$(sed -n 's/^WorkingDirectory=//p' "$unit" | tail -n1)"
  if [ -n "$was" ] && [ "$was" != "$tree" ]; then
    said+=("It ran the tree in $was; the service now runs this one, $tree.")
  fi
fi

if [ -e "$conf" ]; then
  said+=("The panel's own settings stay as they are in $conf.")
elif [ -n "$earlier" ]; then
  # What the technician set in the unit: the environment (the program
  # folder, the screen) and what the unit ran beside (the console kept off
  # the screen); the rest is this version's.
  carried="$(awk '
    /^\[/ { section = $0; next }
    section == "[Unit]" && /^(Conflicts|After)=/ && $0 != "After=graphical.target" { unitLines = unitLines $0 "\n" }
    section == "[Service]" && /^(Environment|UnsetEnvironment|EnvironmentFile)=/ \
      && !/^Environment=("?)INMOLD_(BUILD_DIR|UNIT)=/ { serviceLines = serviceLines $0 "\n" }
    END {
      if (unitLines != "") printf "[Unit]\n%s", unitLines
      printf "[Service]\n%s", serviceLines
    }' "$unit")"
  put "$conf" "# The panel's own settings for $name.service (docs/panel.md), carried
# from the unit installed before (kept as $earlier).
# No update replaces this file. After a change: systemctl daemon-reload, then
# systemctl restart $name.
$carried"
  said+=("The panel's own settings were carried from it into $conf:")
  while IFS= read -r line; do
    said+=("  $line")
  done < <(grep -v '^#' "$conf")
else
  put "$conf" "$(cat "$tree/scripts/inmold-monitor-panel.conf")"
  said+=("Set the panel's own program folder and screen in $conf (made with the defaults).")
fi

put "$unit" "$new"
systemctl daemon-reload
echo "install-unit: $unit is this tree's unit (version $(sed -n 's/^Environment=INMOLD_UNIT=//p' "$tree/scripts/inmold-monitor.service"))."
for line in "${said[@]}"; do
  echo "install-unit: $line"
done
echo "install-unit: a running monitor runs on; its next start takes this unit (systemctl restart $name)."
