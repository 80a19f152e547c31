#!/usr/bin/env bash
# The commands from a keyboard without a keypad, and keys the operator binds, through the X
# server's own key events. The real program on the simulated rig with a book: Ctrl+L and the
# keypad's "/" both retake the left page; Settings > Keys, driven from the keyboard alone, binds
# Left Replace to Pause instead; Pause then retakes the left page, once however long it is held,
# and Ctrl+L and "/" retake nothing; the program closed with Alt+F4 (no window manager: its own
# key) and started again has the same keys. There F6 takes the keyboard into the page strip, Left
# moves its frame, Return chooses the spread and shoots nothing, and Pause retakes that spread's
# left page alone.
# Usage: bound_keys.sh PATH/TO/paginor-capture
set -euo pipefail
program=$1
. "$(dirname "$0")/../e2e.sh"
e2e_own_display "$0" "$@"
e2e_begin

e2e_home
e2e_autorepeat
book="$work/book"
conf="$XDG_CONFIG_HOME/paginor-capture/paginor-capture.conf"

start() {
  e2e_start "$program" --simulate=size=1200x800,bandwidth=60,shutter=50 --sim-log="$work/rig.log" \
    --book="$book"
  e2e_window window "Paginor Capture"
}
close() {
  e2e_keys "$window" alt+F4
  local status
  e2e_wait_end status || fail "the program did not end on Alt+F4"
  [ "$status" -eq 0 ] || fail "the program ended with status $status on Alt+F4"
}
pictures() { if [ -f "$work/rig.log" ]; then wc -l <"$work/rig.log"; else echo 0; fi; }
delivered() {
  e2e_wait_for e2e_lines "$work/rig.log" "$1" || fail "the rig did not deliver $1 pictures"
  e2e_turn "$window"
}
sums() { (cd "$book" && sha256sum ./*.JPG); }
# The pages whose bytes differ from the sums given.
changed() { diff <(echo "$1") <(sums) | sed -n 's|^> .*\./||p' | tr '\n' ' ' | sed 's/ $//'; }
# Presses KEY on the main window; it must retake exactly PAGE (one more picture).
retakes() {
  local before taken
  before=$(sums)
  taken=$(pictures)
  e2e_keys "$window" "$1"
  delivered $((taken + 1))
  [ "$(pictures)" -eq $((taken + 1)) ] || fail "$1 took $(($(pictures) - taken)) pictures"
  [ "$(changed "$before")" = "$2" ] || fail "$1 retook '$(changed "$before")', expected $2"
}
# Presses KEYS on the main window: they must shoot nothing. The next Return then shoots the next
# pair alone, which it would not do behind a shot that the keys started.
shoots_nothing() {
  local before taken
  before=$(sums)
  taken=$(pictures)
  e2e_keys "$window" "$@"
  e2e_turn "$window"
  [ "$(changed "$before")" = "" ] || fail "$* retook $(changed "$before")"
  pair
  [ "$(pictures)" -eq $((taken + 2)) ] || fail "$* took pictures: $(($(pictures) - taken - 2))"
}
# Return: the next pair.
pair() {
  local taken
  taken=$(pictures)
  e2e_keys "$window" Return
  delivered $((taken + 2))
}

start
pair
pair
pair
retakes ctrl+l 0005.JPG
retakes KP_Divide 0005.JPG

# Settings > Keys: "l" finds Left Replace in the table, Delete clears its keys, Alt+A waits for a
# key, Pause is it, Return closes the window with OK.
e2e_keys "$window" alt+s k
e2e_window keys "Keys"
e2e_keys "$keys" l Delete alt+a Pause Return
e2e_wait_for e2e_no_window "Keys" || fail "Return did not close the Keys window"
retakes Pause 0005.JPG
shoots_nothing ctrl+l KP_Divide

# Held for two seconds, repeating: one retake.
taken=$(pictures)
before=$(sums)
timeout "$E2E_DEADLINE" xdotool windowfocus --sync "$window" keydown Pause || fail "no Pause"
sleep 2
xdotool keyup Pause
delivered $((taken + 1))
e2e_turn "$window"
[ "$(pictures)" -eq $((taken + 1)) ] || fail "Pause held took $(($(pictures) - taken)) pictures"
[ "$(changed "$before")" = "0007.JPG" ] || fail "Pause held retook '$(changed "$before")'"
close
grep -q 'leftReplace=Pause' "$conf" || fail "the keys were not remembered: $(cat "$conf")"

start
retakes Pause 0007.JPG
shoots_nothing ctrl+l
# Five spreads: the strip's frame starts on the newest; Left three times is the second spread.
taken=$(pictures)
e2e_keys "$window" F6 Left Left Left Return KP_Enter
e2e_turn "$window"
[ "$(pictures)" -eq "$taken" ] || fail "Return in the strip took a picture"
retakes Pause 0003.JPG
close
echo "main keyboard and keypad keys act, a bound key acts once and is remembered, the strip chose"
