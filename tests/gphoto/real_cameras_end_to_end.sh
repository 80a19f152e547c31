#!/usr/bin/env bash
# Drives the real program without --simulate under X, on virtual PTP cameras inside the real
# libgphoto2 (only IOLIBS points at the test port driver):
#  1. no camera: the program starts, stays up and takes Enter without saving anything;
#  2. two cameras: two presses of Enter leave four pages, the left page from the camera first by
#     serial number, each byte-identical to the picture its camera served.
# Usage: real_cameras_end_to_end.sh PATH/TO/paginor-capture IOLIBS-FOLDER
set -euo pipefail
program=$1
iolibs=$2
# An X server of its own: the windows of other tests running at the same time on a shared
# display would take our keys, and ours theirs.
if [ -z "${PAGINOR_OWN_X:-}" ]; then
  PAGINOR_OWN_X=1 exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
fi
[ -f "$iolibs/vusb.so" ] || { echo "FAIL: no virtual camera driver in $iolibs" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/out.txt" ] && cat "$work/out.txt" >&2; exit 1; }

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
  "$program" >"$work/out.txt" 2>&1 &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "Paginor Capture" | head -n 1) ||
    fail "$name: no window"
}
# Ends the program; it must still be running (no crash) and end on the signal (no hang).
stop() {
  kill -0 "$pid" 2>/dev/null || fail "$1: the program ended by itself"
  kill -TERM "$pid"
  local status=0
  timeout 10 tail --pid="$pid" -f /dev/null || fail "$1: the program did not end"
  wait "$pid" || status=$?
  [ "$status" -eq 143 ] || fail "$1: exit status $status"
  pid=
}
wait_for_pages() {
  local n=$1
  for _ in $(seq 1 200); do
    [ "$(ls "$pages" | grep -c '\.JPG$')" -ge "$n" ] && return 0
    sleep 0.05
  done
  return 1
}

# 1. No camera at all.
export VUSB_CAMERAS=0
start none
xdotool windowfocus --sync "$window" key Return
sleep 1
kill -0 "$pid" 2>/dev/null || fail "none: the program ended"
[ -z "$(ls -A "$pages")" ] || fail "none: pages appeared: $(ls -A "$pages")"
stop none

# 2. Two cameras.
export VUSB_CAMERAS=2
start two
for pair in 1 2; do
  xdotool windowfocus --sync "$window" key Return
  wait_for_pages $((pair * 2)) || fail "pair $pair did not arrive: $(ls "$pages")"
  sleep 0.5  # the window is ready again once the right page is saved
done
stop two
[ "$(ls "$pages" | wc -l)" -eq 4 ] || fail "expected 4 pages, found: $(ls -A "$pages")"
for n in 1 2 3 4; do
  if [ $((n % 2)) -eq 1 ]; then cam=2; else cam=1; fi
  cmp -s "$(printf '%s/%04d.JPG' "$pages" "$n")" "$work/cam$cam/DCIM/100TEST/PAGE0001.JPG" ||
    fail "page $n is not camera $cam's picture"
done
echo "no camera: up, nothing saved; two cameras: four pages from the cameras by serial"
