#!/usr/bin/env bash
# Drives the real program without --simulate under X, on virtual PTP cameras inside the real
# libgphoto2 (only IOLIBS points at the test port driver):
#  1. no camera: the program starts, stays up and takes Enter without saving anything;
#  2. two cameras: two presses of Enter leave four pages, the left page from the camera first by
#     serial number, each byte-identical to the picture its camera served;
#  3. a camera that answers its shot command half a minute late: closing the window ends the
#     program within its bound all the same, with the pages saved before untouched;
#  4. a camera that does not answer its open (the library is held all the while): the window
#     comes up painted, takes keys, and closing it ends the program within its bound.
# Usage: real_cameras_end_to_end.sh PATH/TO/paginor-capture IOLIBS-FOLDER
set -euo pipefail
program=$1
iolibs=$2
. "$(dirname "$0")/../e2e.sh"
# An X server of its own: the windows of other tests running at the same time on a shared
# display would take our keys, and ours theirs.
e2e_own_display "$0" "$@"
[ -f "$iolibs/vusb.so" ] || { echo "FAIL: no virtual camera driver in $iolibs" >&2; exit 1; }
e2e_begin

export IOLIBS="$iolibs" VCAMERA_CTL="$work/ctl"
mkdir -p "$work/ctl"
# Camera 1 (port 1) has the later serial, so camera 2 shoots the left page.
for n in 1 2; do
  mkdir -p "$work/cam$n/DCIM/100TEST"
  export "VCAMERADIR_$n=$work/cam$n" "VCAMERA_SERIAL_$n=SERIAL-$((3 - n))"
done
convert -size 320x240 plasma:red-blue -quality 92 "$work/cam1/DCIM/100TEST/PAGE0001.JPG"
convert -size 240x320 plasma:green-yellow -quality 92 "$work/cam2/DCIM/100TEST/PAGE0001.JPG"

start() {
  local name=$1
  export HOME="$work/$name" XDG_CONFIG_HOME="$work/$name/.config"
  mkdir -p "$HOME/Pictures"
  pages="$HOME/Pictures"
  cd "$work"
  e2e_start "$program"
  e2e_wait_for e2e_find "Paginor Capture" || fail "$name: no window"
  window=$e2e_found
}

# 1. No camera at all. Enter has been handled once a key sent after it has.
export VUSB_CAMERAS=0
start none
e2e_keys "$window" Return
e2e_turn "$window"
[ -z "$(ls -A "$pages")" ] || fail "none: pages appeared: $(ls -A "$pages")"
e2e_stop none

# 2. Two cameras. A pair is over once its right page is saved and the window has handled the end
# of that page's transfer; the window then takes the next shot.
export VUSB_CAMERAS=2
start two
for pair in 1 2; do
  e2e_keys "$window" Return
  e2e_wait_for e2e_at_least "$pages" '\.JPG$' $((pair * 2)) ||
    fail "pair $pair did not arrive: $(ls "$pages")"
  e2e_turn "$window"
done
e2e_stop two
[ "$(ls "$pages" | wc -l)" -eq 4 ] || fail "expected 4 pages, found: $(ls -A "$pages")"
for n in 1 2 3 4; do
  if [ $((n % 2)) -eq 1 ]; then cam=2; else cam=1; fi
  cmp -s "$(printf '%s/%04d.JPG' "$pages" "$n")" "$work/cam$cam/DCIM/100TEST/PAGE0001.JPG" ||
    fail "page $n is not camera $cam's picture"
done

# 3. The left camera answers its next shot command 30 s late, its worker inside the call all the
# while; the window is closed meanwhile (Alt+F4, through a window manager as on a desktop).
e2e_background openbox --sm-disable
e2e_wait_for xdotool search --class openbox >/dev/null || fail "the window manager did not start"
before=$(sha256sum "$pages"/*.JPG)
start two
echo slow:30000 >"$work/ctl/cam2.capture.once"
e2e_keys "$window" Return
# The camera takes the file away when the command reaches it.
e2e_wait_for test ! -e "$work/ctl/cam2.capture.once" || fail "the shot command did not arrive"
started=$(date +%s%3N)
e2e_keys "$window" alt+F4
e2e_wait_end status || fail "the program did not end"
took=$(($(date +%s%3N) - started))
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "closing with a camera inside its shot command took $took ms"
# The close's own bound (the grace for a picture on its way and a second), and one more second
# for a loaded machine; waiting for the camera would take 30.
((took < 12000)) || fail "the program waited $took ms for the camera"
[ "$(sha256sum "$pages"/*.JPG)" = "$before" ] || fail "pages changed: $(ls -A "$pages")"

# 4. Camera 1 does not answer its open, from the start and for as long as the script runs.
# A window that is painted shows more than a few colours (its controls, its texts); one that was
# mapped and never painted shows what lay beneath it.
colours() { import -window "$1" png:- 2>/dev/null | identify -format '%k' - 2>/dev/null || echo 0; }
painted() { [ "$(colours "$1")" -gt 16 ]; }
: >"$work/ctl/cam1.openhang"
start hang
e2e_wait_for painted "$window" || fail "hang: the window was not painted ($(colours "$window") colours)"
e2e_turn "$window"
started=$(date +%s%3N)
e2e_keys "$window" alt+F4
e2e_wait_end status || fail "hang: the program did not end"
took=$(($(date +%s%3N) - started))
[ "$status" -eq 0 ] || fail "hang: the program ended with status $status"
echo "closing with a camera inside its open took $took ms"
((took < 12000)) || fail "hang: the program waited $took ms for the camera's open"
[ -e "$work/ctl/cam1.openhang" ] || fail "hang: the camera's open was released"

echo "no camera: up, nothing saved; two cameras: four pages from the cameras by serial; the end"
echo "does not wait for a camera that does not answer, in a shot or in its open"
