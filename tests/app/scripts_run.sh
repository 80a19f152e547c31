#!/usr/bin/env bash
# The README's first command as a user gives it: scripts/run from the source tree, without
# arguments, in a home of its own. It builds nothing (it shares the suite's build folder), starts
# the program on two simulated cameras, a pair lands in the pictures folder with the left camera on
# the odd page (the pictures folder made, a new home having none), and closing the window with Alt+F4 ends the program by itself with status 0.
# Usage: scripts_run.sh PATH/TO/scripts/run BUILD_FOLDER
set -euo pipefail
run=$1
build=$2
. "$(dirname "$0")/../e2e.sh"
# An X server of its own: the window manager must not take the windows of other tests.
e2e_own_display "$0" "$@"
e2e_begin

e2e_home
# A new user's home may have no pictures folder yet: the program makes the one it starts in.
rmdir "$pages"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache" \
  XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The build folder the suite runs from: scripts/run builds there, and finds nothing to do.
export PAGINOR_BUILD_DIR=$build
# A window manager closes the window on Alt+F4 as a desktop does.
e2e_background openbox --sm-disable
e2e_wait_for xdotool search --class openbox >/dev/null || fail "the window manager did not start"

# scripts/run ends in the program itself: $pid is the program's.
e2e_start "$run"
e2e_window window "Paginor Capture"
grep -q '^ninja: no work to do\.$' "$work/out.txt" ||
  fail "scripts/run built in $build: not the suite's build folder, or not up to date"

e2e_keys "$window" Return
e2e_wait_for test -e "$pages/0002.JPG" || fail "no pair in the pictures folder: $(ls -A "$pages")"
e2e_turn "$window"
for page in 0001.JPG:"Virtual Camera A #" 0002.JPG:"Virtual Camera B #"; do
  comment=$(identify -format '%c' "$pages/${page%%:*}")
  [[ "$comment" == "${page#*:}"* ]] || fail "${page%%:*} says '$comment'"
done

e2e_keys "$window" alt+F4
status=
e2e_wait_end status || fail "the program did not end on Alt+F4"
[ "$status" -eq 0 ] || fail "the program ended with status $status on Alt+F4"
echo "scripts/run started the program on the simulated rig, and it ended on Alt+F4"
