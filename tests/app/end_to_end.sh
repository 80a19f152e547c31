#!/usr/bin/env bash
# Drives the real program on the simulated rig under X: three presses of Enter must leave six
# pages, left camera on odd pages and right camera on even ones, each byte-identical to what the
# rig delivered. Usage: end_to_end.sh PATH/TO/paginor-capture
set -euo pipefail
program=$1
. "$(dirname "$0")/../e2e.sh"
e2e_need_display "$0" "$@"
e2e_begin

# The program saves into the user's pictures folder; give it one of its own.
e2e_home

e2e_start "$program" --simulate=size=1800x1200,bandwidth=60,shutter=50 --sim-log="$work/rig.log"
e2e_window window "Paginor Capture"
for pair in 1 2 3; do
  e2e_keys "$window" Return
  # The pair is in once its right page is saved and the rig has logged its delivery; the window
  # takes the next shot once it has handled the end of that page's transfer.
  e2e_wait_for e2e_at_least "$pages" '\.JPG$' $((pair * 2)) ||
    fail "pair $pair did not arrive: $(ls "$pages")"
  e2e_wait_for e2e_lines "$work/rig.log" $((pair * 2)) ||
    fail "the rig did not log pair $pair: $(cat "$work/rig.log")"
  e2e_turn "$window"
done

count=$(ls "$pages" | wc -l)
[ "$count" -eq 6 ] || fail "expected 6 pages, found: $(ls -A "$pages")"
for n in 1 2 3 4 5 6; do
  file=$(printf '%s/%04d.JPG' "$pages" "$n")
  [ -f "$file" ] || fail "missing $file"
  comment=$(identify -format '%c' "$file")
  if [ $((n % 2)) -eq 1 ]; then want="Virtual Camera A"; else want="Virtual Camera B"; fi
  [[ "$comment" == "$want #"* ]] || fail "page $n says '$comment', expected $want"
  sum=$(sha256sum "$file" | cut -d' ' -f1)
  size=$(stat -c %s "$file")
  grep -q "^$want	[0-9]*	$size	$sum\$" "$work/rig.log" ||
    fail "page $n ($size bytes, $sum) is not in the rig's log: $(cat "$work/rig.log")"
done
echo "six pages, sides and bytes as delivered"
