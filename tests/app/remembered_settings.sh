#!/usr/bin/env bash
# The real program remembers its settings across a restart: a configuration with a folder, a prefix
# and the "Invert" box makes the first pair land there under that prefix with the cameras swapped;
# closing the window writes the settings back, the cameras of the sides too, and a configuration
# that binds the sides the other way round shoots the left page with the second camera; a folder
# that is gone at the next start gives way to the pictures folder.
# Usage: remembered_settings.sh PATH/TO/paginor-capture
set -euo pipefail
program=$1
. "$(dirname "$0")/../e2e.sh"
# An X server of its own: the window manager must not take the windows of other tests that share
# a display, nor they find this program's window by its title.
e2e_own_display "$0" "$@"
e2e_begin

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
e2e_background openbox --sm-disable
e2e_wait_for xdotool search --class openbox >/dev/null || fail "the window manager did not start"

start() {
  e2e_start "$program" --simulate=size=900x600,bandwidth=0,shutter=20 --sim-log="$work/rig.log"
  e2e_window window "Paginor Capture"
}
# Waits until the pair's right page is saved and the rig has logged the pictures delivered so far,
# then until the window has handled the end of that page's transfer: the pair is over.
pair_done() {
  e2e_wait_for test -e "$1" || return 1
  e2e_wait_for e2e_lines "$work/rig.log" "$2" || return 1
  e2e_turn "$window"
}
# Closes the window as the operator does, and waits for the program to end.
close() {
  e2e_keys "$window" alt+F4
  local status
  e2e_wait_end status || fail "the program did not end on Alt+F4"
  [ "$status" -eq 0 ] || fail "the program ended with status $status on Alt+F4"
}

start
e2e_keys "$window" Return
pair_done "$work/book/vol2_003.JPG" 2 || fail "the pair did not land: $(ls "$work/book")"
comment=$(identify -format '%c' "$work/book/vol2_002.JPG")
[[ "$comment" == "Virtual Camera B #"* ]] || fail "left page says '$comment': Invert was not restored"
close
grep -q "^prefix=vol2_$" "$conf" || fail "prefix not written back: $(cat "$conf")"
grep -q "^invert=true$" "$conf" || fail "invert not written back: $(cat "$conf")"
grep -q "^leftViewMode=1$" "$conf" || fail "view mode not written back: $(cat "$conf")"
grep -q "^geometry=" "$conf" || fail "geometry not written: $(cat "$conf")"
grep -q "^cameras=.*Virtual Camera A #SIM00001.*Virtual Camera B #SIM00002" "$conf" ||
  fail "the cameras of the sides not written: $(cat "$conf")"

# The sides bound the other way round, without Invert: camera B shoots the left page.
sed -i -e 's/^invert=true$/invert=false/' \
  -e 's/^cameras=.*/cameras=Virtual Camera B #SIM00002, Virtual Camera A #SIM00001/' "$conf"
start
e2e_keys "$window" Return
pair_done "$work/book/vol2_005.JPG" 4 || fail "the second pair did not land: $(ls "$work/book")"
comment=$(identify -format '%c' "$work/book/vol2_004.JPG")
[[ "$comment" == "Virtual Camera B #"* ]] || fail "left page says '$comment': the sides were not restored"
close

# The folder is gone: the pages go to the pictures folder, under the remembered prefix.
rm -rf "$work/book"
start
e2e_keys "$window" Return
pair_done "$HOME/Pictures/vol2_002.JPG" 6 ||
  fail "no pair in the pictures folder: $(ls "$HOME/Pictures")"
close
grep -q "^targetFolder=$HOME/Pictures$" "$conf" || fail "fallback folder not written: $(cat "$conf")"
echo "settings restored, written back, and a gone folder fell back"
