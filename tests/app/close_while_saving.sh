#!/usr/bin/env bash
# The real program closed by the operator while a picture is on its way. A picture that keeps
# coming is saved whole within the grace; one whose camera stops answering is given up after the
# grace, and the program is gone within the grace and one second more: no partial or temporary
# file is left, the pages saved before are untouched. Usage: close_while_saving.sh PATH/TO/paginor-capture
set -euo pipefail
program=$1
. "$(dirname "$0")/../e2e.sh"
# An X server of its own: the window manager must not take the windows of other tests.
e2e_own_display "$0" "$@"
e2e_begin

e2e_home
# A window manager closes the window on Alt+F4 as a desktop does.
e2e_background openbox --sm-disable
e2e_wait_for xdotool search --class openbox >/dev/null || fail "the window manager did not start"

# How long the window gives a picture on its way when it closes.
grace=10

# True while the program holds a page's unnamed file open in the pages' folder: a picture is on
# its way into it.
saving() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -q -- "-> $pages/.*(deleted)"; }

# Shoots a pair and waits until it is whole: its right page saved, the rig's log line written and
# the window's end of that transfer handled.
pair() {
  e2e_keys "$window" Return
  e2e_wait_for test -e "$pages/$1" || fail "$1 did not arrive: $(ls -A "$pages")"
  e2e_wait_for e2e_lines "$work/rig.log" "$2" || fail "the rig did not log $2 pictures"
  e2e_turn "$window"
}

# Closes the window with a picture on its way, and answers in `took` how many seconds the program
# took to end, in milliseconds.
close_while_saving() {
  e2e_wait_for saving || fail "no picture on its way"
  local started status
  started=$(date +%s%3N)
  e2e_keys "$window" alt+F4
  E2E_DEADLINE=$((grace + 10)) e2e_wait_end status || fail "the program did not end"
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  took=$(($(date +%s%3N) - started))
}

# 1. A picture that travels slowly but steadily: saved whole within the grace.
: >"$work/rig"
e2e_start "$program" --simulate=size=3000x2000,bandwidth=1,shutter=20 \
  --sim-control="$work/rig" --sim-log="$work/rig.log"
e2e_window window "Paginor Capture"
e2e_keys "$window" Return
close_while_saving
echo "closing with a travelling picture took $took ms"
((took < grace * 1000)) || fail "the travelling picture was not waited for within the grace"
# The left page travelled first; whatever had reached the disk is whole and as delivered.
for page in "$pages"/*; do
  sum=$(sha256sum "$page" | cut -d' ' -f1)
  grep -q "	$sum\$" "$work/rig.log" || fail "$page is not a picture the rig delivered whole"
done
[ -e "$pages/0001.JPG" ] || fail "the picture on its way was not saved: $(ls -A "$pages")"

# 2. A camera that stops answering halfway through its picture: given up after the grace.
rm -f "$pages"/* "$work/rig.log"
: >"$work/rig"
e2e_start "$program" --simulate=size=1800x1200,bandwidth=60,shutter=20 \
  --sim-control="$work/rig" --sim-log="$work/rig.log"
e2e_window window "Paginor Capture"
pair 0002.JPG 2
before=$(sha256sum "$pages/0001.JPG" "$pages/0002.JPG")
e2e_control "stall-download 1 50"
e2e_keys "$window" Return
e2e_wait_for test -e "$pages/0003.JPG" || fail "the left page did not arrive"
close_while_saving
echo "closing with a stalled picture took $took ms (grace $grace s)"
((took >= grace * 1000)) || fail "the stalled picture was given up before the grace ($took ms)"
# Within the grace and a second, with one more for a loaded machine to deliver the key and end a
# process.
((took < (grace + 1 + 1) * 1000)) || fail "the program took $took ms to end"
[ "$(ls -A "$pages")" = "$(printf '0001.JPG\n0002.JPG\n0003.JPG')" ] ||
  fail "partial or temporary file left: $(ls -A "$pages")"
[ "$(sha256sum "$pages/0001.JPG" "$pages/0002.JPG")" = "$before" ] || fail "earlier pages changed"
echo "a stalled picture was given up after the grace; the book is as it was"
