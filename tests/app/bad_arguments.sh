#!/usr/bin/env bash
# A bad option stops the program before any window could open: exit code 2 and one line on
# standard error naming the bad part. No display is given, so opening a window would abort.
set -uo pipefail
program=$1
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
status=0
check() {
  local names=$1; shift
  local err rc
  err=$("$program" "$@" 2>&1 >/dev/null); rc=$?
  if [ "$rc" -ne 2 ] || [ "$(printf '%s\n' "$err" | wc -l)" -ne 1 ] || [[ "$err" != *"$names"* ]]; then
    echo "FAIL: $* -> exit $rc, message: $err" >&2
    status=1
  fi
}
check '"lens"' --simulate=lens=5
check 'cameras=many' --simulate=cameras=many
check 'size=0x0' --simulate=size=0x0
check 'bandwidth=-3' --simulate=bandwidth=-3
check 'fail-init=zz' --simulate=fail-init=zz
check '--frobnicate' --simulate --frobnicate
check "--verify needs a book's folder" --verify
check '"--book"' --book /tmp
check '"--help=1"' --help=1
# Help asked for with -h needs no display either.
out=$("$program" -h 2>&1); rc=$?
if [ "$rc" -ne 0 ] || [[ "$out" != "Usage: paginor-capture "* ]]; then
  echo "FAIL: -h -> exit $rc, said: $out" >&2
  status=1
fi
exit $status
