#!/usr/bin/env bash
# A held key shoots once. The real program on the simulated rig under X, with the server's
# autorepeat on as on a desktop: Enter held for a second and a half takes one pair, keypad "/"
# held for three seconds retakes the left page once, and Enter held when its shot fails neither
# closes the error box nor, held again as it closes the box, retakes the page. The repeats must
# have reached the program (else the test proves nothing): the X server sends them as a release
# and a press with the same time, which Qt does not always mark as repeats.
# Usage: held_keys.sh PATH/TO/paginor-capture
set -euo pipefail
program=$1
. "$(dirname "$0")/../e2e.sh"
# An X server of its own: the test sets the server's autorepeat.
e2e_own_display "$0" "$@"
e2e_begin

e2e_home
e2e_autorepeat

e2e_start "$program" --simulate=size=1800x1200,bandwidth=60,shutter=50 --sim-log="$work/rig.log" \
  --sim-control="$work/rig"
e2e_window window "Paginor Capture"

presses() { grep -c 'XCB_KEY_PRESS' "$work/out.txt" || true; }
# Holds KEY for SECONDS (the hold is what is tested, not a wait for the program) on WINDOW (the
# main window unless given), and fails unless the program received at least 5 repeated presses of
# it meanwhile. Usage: hold KEY SECONDS [WINDOW]
hold() {
  local before
  before=$(presses)
  timeout "$E2E_DEADLINE" xdotool windowfocus --sync "${3:-$window}" keydown "$1" ||
    fail "$1 was not pressed"
  sleep "$2"
  xdotool keyup "$1"
  e2e_wait_for pressed_since "$before" 6 ||
    fail "holding $1 for $2 s gave $(($(presses) - before)) presses: no autorepeat"
}
pressed_since() { [ "$(($(presses) - $1))" -ge "$2" ]; }
# True when the rig has delivered N pictures, and the window has handled every key and the end
# of each transfer.
delivered() {
  e2e_wait_for e2e_lines "$work/rig.log" "$1" || fail "the rig did not deliver $1 pictures"
  e2e_turn "$window"
}
pictures() { wc -l <"$work/rig.log"; }

hold Return 1.5
delivered 2
[ "$(pictures)" -eq 2 ] || fail "Enter held took $(pictures) pictures: $(cut -f1,2 "$work/rig.log")"
[ "$(ls "$pages")" = $'0001.JPG\n0002.JPG' ] || fail "pages after Enter held: $(ls "$pages")"

# Left Replace retakes 0001.JPG, once.
hold KP_Divide 3
delivered 3
[ "$(pictures)" -eq 3 ] || fail "keypad / held took $(pictures) pictures: $(cut -f1,2 "$work/rig.log")"
[ "$(ls "$pages")" = $'0001.JPG\n0002.JPG' ] || fail "pages after keypad / held: $(ls "$pages")"
sum=$(sha256sum "$pages/0001.JPG" | cut -d' ' -f1)
tail -n 1 "$work/rig.log" | grep -q "^Virtual Camera A	2	[0-9]*	$sum\$" ||
  fail "0001.JPG is not camera A's second picture: $(cat "$work/rig.log")"

# Keys pressed and released one by one still act each time.
e2e_keys "$window" Return
delivered 5
[ "$(ls "$pages")" = $'0001.JPG\n0002.JPG\n0003.JPG\n0004.JPG' ] ||
  fail "a tap of Enter after the holds: $(ls "$pages")"

# Enter held when its shot fails: the repeats do not close the error box. The operator closes it
# with a press of its own and holds that one too: its repeats do not retake the page. The next
# press does.
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort; }
before=$(windows)
box_open() { box=$(comm -13 <(echo "$before") <(windows) | head -n 1); [ -n "$box" ]; }
box_closed() { ! box_open; }
e2e_control "refuse-shot 0 0x81"
hold Return 1.5
e2e_wait_for box_open || fail "no error box, or holding Enter closed it"
e2e_turn "$box"
box_open || fail "holding Enter closed the error box"
[ "$(pictures)" -eq 5 ] || fail "Enter held over the error box took a picture"
hold Return 1.5 "$box"
e2e_wait_for box_closed || fail "Enter did not close the error box"
e2e_turn "$window"
[ "$(pictures)" -eq 5 ] || fail "Enter held as the error box closed took a picture"
e2e_keys "$window" Return
delivered 7
[ "$(ls "$pages" | wc -l)" -eq 6 ] || fail "the retake after the error box: $(ls "$pages")"
for n in 5 6; do
  comment=$(identify -format '%c' "$(printf '%s/%04d.JPG' "$pages" "$n")")
  if [ $((n % 2)) -eq 1 ]; then want="Virtual Camera A"; else want="Virtual Camera B"; fi
  [[ "$comment" == "$want #"* ]] || fail "page $n says '$comment', expected $want"
done
echo "one shot per held key, an error box closed by a press of its own"
