#!/usr/bin/env bash
# Drives the real program on the simulated rig under X as an operator would: the Settings menu
# opens the camera settings window, Take Picture (which has the focus) lands a trial picture
# byte-identical to what the rig delivered, Escape closes the window, and Enter then lands a
# pair. Usage: settings_end_to_end.sh PATH/TO/paginor-capture [SCREENSHOT.png]
set -euo pipefail
program=$1
shot=${2:-}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits up to 10 seconds for a command to succeed.
wait_for() {
  for _ in $(seq 1 200); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
in_log() {  # file camera: the file's bytes are a picture the rig delivered from that camera
  local sum size
  sum=$(sha256sum "$1" | cut -d' ' -f1)
  size=$(stat -c %s "$1")
  grep -q "^$2	[0-9]*	$size	$sum\$" "$work/rig.log"
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME/Pictures"
pages="$HOME/Pictures"
cd "$work"

"$program" --simulate=size=1800x1200,bandwidth=60,shutter=50 --sim-log="$work/rig.log" \
  >"$work/out.txt" 2>&1 &
pid=$!

main=$(timeout 20 xdotool search --sync --onlyvisible --name "Paginor Capture" | head -n 1) ||
  fail "no main window"
# Settings menu, Camera Setting.
xdotool windowfocus --sync "$main" key alt+s
sleep 0.3
xdotool key c
setting=$(timeout 20 xdotool search --sync --onlyvisible --name "Cameras Setting" | head -n 1) ||
  fail "the Settings menu opened no camera settings window"
sleep 0.5

# Take Picture has the focus: Space presses it.
xdotool windowfocus --sync "$setting" key space
wait_for test -s "$work/test_cam.jpg" || fail "no trial picture"
wait_for in_log "$work/test_cam.jpg" "Virtual Camera A" ||
  fail "test_cam.jpg is not what the rig delivered: $(cat "$work/rig.log")"
[ "$(identify -format '%c' "$work/test_cam.jpg")" = "Virtual Camera A #000001" ] ||
  fail "the trial picture is not camera A's first"
if [ -n "$shot" ]; then
  sleep 1  # the viewer decodes off the GUI thread
  import -window "$setting" "$shot"
fi

xdotool windowfocus --sync "$setting" key Escape
wait_for sh -c "! xdotool search --onlyvisible --name 'Cameras Setting' >/dev/null" ||
  fail "Escape did not close the window"

xdotool windowfocus --sync "$main" key Return
wait_for test -f "$pages/0002.JPG" || fail "no pair after the window closed: $(ls -A "$pages")"
sleep 0.5
for n in 1 2; do
  file=$(printf '%s/%04d.JPG' "$pages" "$n")
  if [ "$n" -eq 1 ]; then want="Virtual Camera A"; else want="Virtual Camera B"; fi
  [[ "$(identify -format '%c' "$file")" == "$want #"* ]] || fail "page $n is not from $want"
  in_log "$file" "$want" || fail "page $n is not what the rig delivered"
done
echo "trial picture and pair as delivered"
