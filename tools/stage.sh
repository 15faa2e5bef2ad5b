#!/usr/bin/env bash
# Runs one stage of `make test` / `make check` and says how long it took:
#     bash tools/stage.sh "<stage name>" command [args...]
# prints "stage <name>: <seconds> s" when the command ends, appends the same line to
# $STAGE_LOG when that is set (the Makefile prints the collected lines as a summary),
# and exits with the command's own status.
set -u

if [ "$#" -lt 2 ]; then
  echo "usage: bash tools/stage.sh \"<stage name>\" command [args...]" >&2
  exit 2
fi
name="$1"
shift

start=$(date +%s.%N)
"$@"
status=$?
end=$(date +%s.%N)

seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
line="stage $name: $seconds s"
[ "$status" = 0 ] || line="$line (failed, status $status)"
echo "$line"
if [ -n "${STAGE_LOG:-}" ]; then
  echo "$line" >>"$STAGE_LOG"
fi
exit "$status"
