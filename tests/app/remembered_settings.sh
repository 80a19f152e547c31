#!/usr/bin/env bash
# The real program remembers its settings across a restart: a configuration with a folder, a prefix
# and the "Invert" box makes the first pair land there under that prefix with the cameras swapped;
# closing the window writes the settings back; a folder that is gone at the next start gives way to
# the pictures folder. Usage: remembered_settings.sh PATH/TO/paginor-capture
set -euo pipefail
program=$1
# An X server of its own: the window manager must not take the windows of other tests that share
# a display, nor they find this program's window by its title.
if [ -z "${PAGINOR_OWN_DISPLAY:-}" ]; then
  PAGINOR_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d)
pid=
wm=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME/Pictures" "$work/book" "$XDG_CONFIG_HOME/paginor-capture"
conf="$XDG_CONFIG_HOME/paginor-capture/paginor-capture.conf"
cat >"$conf" <<CONF
[MainWindow]
targetFolder=$work/book
prefix=vol2_
digits=3
suffix=
interval=3
invert=true
leftViewMode=1
rightViewMode=0
CONF
# A page already there: the start number follows the folder, it is not remembered.
cp /dev/null "$work/book/vol2_001.JPG"
cd "$work"
# A window manager closes the window on Alt+F4 as a desktop does.
openbox --sm-disable >"$work/wm.txt" 2>&1 &
wm=$!
for _ in $(seq 1 100); do
  xdotool search --class openbox >/dev/null 2>&1 && break
  sleep 0.05
done

start() {
  "$program" --simulate=size=900x600,bandwidth=0,shutter=20 >>"$work/out.txt" 2>&1 &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "Paginor Capture" | head -n 1) ||
    fail "no window: $(cat "$work/out.txt")"
}
wait_for() {
  for _ in $(seq 1 200); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
# Closes the window as the operator does, and waits for the program to end.
close() {
  xdotool windowfocus --sync "$window" key alt+F4
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || { pid=; return 0; }
    sleep 0.05
  done
  fail "the program did not end on Alt+F4"
}

start
xdotool windowfocus --sync "$window" key Return
wait_for "$work/book/vol2_003.JPG" || fail "the pair did not land: $(ls "$work/book")"
sleep 0.3
comment=$(identify -format '%c' "$work/book/vol2_002.JPG")
[[ "$comment" == "Virtual Camera B #"* ]] || fail "left page says '$comment': Invert was not restored"
close
grep -q "^prefix=vol2_$" "$conf" || fail "prefix not written back: $(cat "$conf")"
grep -q "^invert=true$" "$conf" || fail "invert not written back: $(cat "$conf")"
grep -q "^leftViewMode=1$" "$conf" || fail "view mode not written back: $(cat "$conf")"
grep -q "^geometry=" "$conf" || fail "geometry not written: $(cat "$conf")"

# The folder is gone: the pages go to the pictures folder, under the remembered prefix.
rm -rf "$work/book"
start
xdotool windowfocus --sync "$window" key Return
wait_for "$HOME/Pictures/vol2_002.JPG" || fail "no pair in the pictures folder: $(ls "$HOME/Pictures")"
sleep 0.3
close
grep -q "^targetFolder=$HOME/Pictures$" "$conf" || fail "fallback folder not written: $(cat "$conf")"
echo "settings restored, written back, and a gone folder fell back"
