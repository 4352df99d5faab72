#!/usr/bin/env bash
# sanitizer-reports.sh <folder> <script name>: fails, showing them, when the
# sanitizer wrote any report into the folder (each process its own file,
# named by its id), so that a report of a forked child or of a started
# monitor fails the run as one of the test program does.
set -euo pipefail
folder="$1"
shopt -s nullglob
files=("$folder"/*)
if [ "${#files[@]}" -eq 0 ]; then
  echo "$2: no sanitizer report"
  exit 0
fi
echo "$2: ${#files[@]} process(es) of the run wrote sanitizer reports:" >&2
for f in "${files[@]}"; do
  echo "==== $f" >&2
  cat "$f" >&2
done
exit 1
