#!/usr/bin/env bash
# No source file includes from a layer above its own. The layers, lowest first: camera/ (with its
# backends), capture/, export/, the widgets (ui/, resources/, display/, controls/), the windows (settings/,
# then app/). Usage: includes.sh PROJECT_ROOT
set -euo pipefail
cd "$1"
status=0
# Each folder, and the folders its files may not include from.
check() {
  local folder=$1
  shift
  local above
  for above in "$@"; do
    if grep -rn --include='*.h' --include='*.cpp' "#include \"$above/" "$folder"; then
      echo "FAIL: $folder/ includes from $above/ above it" >&2
      status=1
    fi
  done
}
check camera capture export ui resources display controls settings app
check capture export ui resources display controls settings app
check export ui resources display controls settings app
for widgets in ui resources display controls; do check "$widgets" settings app; done
check settings app
[ "$status" -eq 0 ] && echo "every include stays in its layer or below"
exit "$status"
