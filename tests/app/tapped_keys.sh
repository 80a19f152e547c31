#!/usr/bin/env bash
# One shot per press, however short: a press is never taken for a repeat because its key's last
# release went astray. The real program on the simulated rig under X: Enter tapped on a shot that
# fails opens the error box, and one tap of Return closes it; a box closed with Escape or Space is
# followed by an Enter that retakes the page; pedal-like taps in a row each shoot a pair.
# Usage: tapped_keys.sh PATH/TO/paginor-capture
set -euo pipefail
program=$1
. "$(dirname "$0")/../e2e.sh"
e2e_own_display "$0" "$@"
e2e_begin

e2e_home
e2e_autorepeat

e2e_start "$program" --simulate=size=1200x800,bandwidth=60,shutter=50 --sim-log="$work/rig.log" \
  --sim-control="$work/rig"
e2e_window window "Paginor Capture"
# The pointer away from the window, and no window manager: a window that closes leaves X's
# keyboard focus to no window of the program, so a release made just after goes astray.
xdotool mousemove 1279 799

pictures() { wc -l <"$work/rig.log" 2>/dev/null || echo 0; }
delivered() {
  e2e_wait_for e2e_lines "$work/rig.log" "$1" || fail "the rig did not deliver $1 pictures"
  e2e_turn "$window"
}
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort; }
before=$(windows)
box_open() { box=$(comm -13 <(echo "$before") <(windows) | head -n 1); [ -n "$box" ]; }
box_closed() { ! box_open; }
# Taps KEY on WINDOW: a press and its release 40 ms later, as a pedal sends them.
tap() {
  timeout "$E2E_DEADLINE" xdotool windowfocus --sync "$2" keydown "$1" || fail "$1 was not pressed"
  sleep 0.04
  xdotool keyup "$1"
}

e2e_keys "$window" Return
delivered 2

# A failed shot's box, opened by a tap of Enter and closed by one tap of each closing key; the
# next tap of Enter retakes the page each time.
taken=2
for closer in Return Escape space; do
  e2e_control "refuse-shot 0 0x81"
  tap Return "$window"
  e2e_wait_for box_open || fail "no error box for a refused shot (closing with $closer)"
  tap "$closer" "$box"
  e2e_wait_for box_closed || fail "one tap of $closer did not close the error box"
  e2e_turn "$window"
  tap Return "$window"
  taken=$((taken + 2))
  delivered "$taken"
  [ "$(pictures)" -eq "$taken" ] ||
    fail "after the box closed with $closer: $(pictures) pictures, expected $taken"
done

# Taps in a row, each after the last pair was in: one pair each.
for n in 1 2 3; do
  tap Return "$window"
  taken=$((taken + 2))
  delivered "$taken"
done
[ "$(pictures)" -eq "$taken" ] || fail "$(pictures) pictures after the taps, expected $taken"
echo "each tap acted once, boxes closed by one tap"
