#!/usr/bin/env bash
# Drives the real program on the simulated rig under X as an operator would: the Settings menu
# opens the camera settings window, Take Picture (which has the focus) lands a trial picture
# byte-identical to what the rig delivered, Escape closes the window, and Enter then lands a
# pair. Usage: settings_end_to_end.sh PATH/TO/paginor-capture [SCREENSHOT.png]
set -euo pipefail
program=$1
shot=${2:-}
. "$(dirname "$0")/../e2e.sh"
e2e_need_display "$0" "$@"
e2e_begin

in_log() {  # file camera: the file's bytes are a picture the rig delivered from that camera
  local sum size
  sum=$(sha256sum "$1" | cut -d' ' -f1)
  size=$(stat -c %s "$1")
  grep -q "^$2	[0-9]*	$size	$sum\$" "$work/rig.log"
}
# The share of a window's pixels in the viewers' empty background colour.
background() {
  import -window "$1" "$work/window.png"
  convert "$work/window.png" -alpha off -fill black +opaque '#404040' -fill white -opaque '#404040' \
    -colorspace gray -format '%[fx:mean]' info:
}
# True when the share of background is below the given one.
less_background() { awk -v now="$(background "$1")" -v than="$2" 'BEGIN { exit !(now < than) }'; }

e2e_home

e2e_start "$program" --simulate=size=1800x1200,bandwidth=60,shutter=50 --sim-log="$work/rig.log"
e2e_window main "Paginor Capture"
# Settings menu, Camera Setting.
e2e_keys "$main" alt+s
e2e_wait_for e2e_shows 2 || fail "Alt+S opened no menu"
xdotool key c
e2e_window setting "Cameras Setting"
# The window has handled what came before a key sent now: Take Picture has the focus.
e2e_turn "$setting"
[ -z "$shot" ] || empty=$(background "$setting")

# Take Picture has the focus: Space presses it.
e2e_keys "$setting" space
e2e_wait_for test -s "$work/test_cam.jpg" || fail "no trial picture"
e2e_wait_for in_log "$work/test_cam.jpg" "Virtual Camera A" ||
  fail "test_cam.jpg is not what the rig delivered: $(cat "$work/rig.log")"
[ "$(identify -format '%c' "$work/test_cam.jpg")" = "Virtual Camera A #000001" ] ||
  fail "the trial picture is not camera A's first"
if [ -n "$shot" ]; then
  # The viewer decodes off the GUI thread: the picture is on screen once it covers a good part of
  # the viewer's empty background.
  e2e_wait_for less_background "$setting" "$(awk -v e="$empty" 'BEGIN { print e - 0.1 }')" ||
    fail "the viewer does not show the trial picture"
  import -window "$setting" "$shot"
fi

e2e_keys "$setting" Escape
e2e_wait_for e2e_no_window "Cameras Setting" || fail "Escape did not close the window"

e2e_keys "$main" Return
e2e_wait_for test -f "$pages/0002.JPG" || fail "no pair after the window closed: $(ls -A "$pages")"
for n in 1 2; do
  file=$(printf '%s/%04d.JPG' "$pages" "$n")
  if [ "$n" -eq 1 ]; then want="Virtual Camera A"; else want="Virtual Camera B"; fi
  [[ "$(identify -format '%c' "$file")" == "$want #"* ]] || fail "page $n is not from $want"
  e2e_wait_for in_log "$file" "$want" || fail "page $n is not what the rig delivered"
done
echo "trial picture and pair as delivered"
