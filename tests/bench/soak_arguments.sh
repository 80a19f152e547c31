#!/usr/bin/env bash
# The soak runs only with arguments it knows: anything else, or a value out of its range, stops it
# before it starts, with exit code 2, the usage line on standard error and nothing on standard
# output. The forms it knows still run it.
set -uo pipefail
bench=$1
export QT_QPA_PLATFORM=offscreen
status=0
refused() {
  local out err rc
  err=$(mktemp)
  out=$(timeout 20 "$bench" "$@" 2>"$err"); rc=$?
  if [ "$rc" -ne 2 ] || [ -n "$out" ] || ! grep -q '^usage: bench_soak ' "$err"; then
    echo "FAIL: $* -> exit $rc, out: $out, err: $(cat "$err")" >&2
    status=1
  fi
  rm -f "$err"
}
refused 3000
refused pairs
refused pairs=
refused pairs=0
refused pairs=-5
refused pairs=12x
refused pairs=99999999999
refused seed=-1
refused seed=4294967296
refused fault-percent=101
refused fault-percent=1.5
refused Pairs=10
refused --pairs=10
refused pairs=1 3000
# The known forms, with Qt's own options among them: one pair, no fault.
out=$(timeout 120 "$bench" -platform offscreen pairs=1 seed=7 fault-percent=0 2>&1); rc=$?
if [ "$rc" -ne 0 ] || ! grep -q '^pairs: 1 in ' <<<"$out" || ! grep -q '^losses: 0$' <<<"$out"; then
  echo "FAIL: a soak of one pair -> exit $rc, output: $out" >&2
  status=1
fi
exit $status
