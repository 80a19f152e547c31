#!/usr/bin/env bash
# A book survives a kill: the real program shooting into a book is killed (SIGKILL) in the middle
# of a pair, its left page saved and its right one on its way; then with both pages shot together,
# the right page saved and the left one on its way; then during a verify. Started again on the same
# book it takes the missing page first, with its side's camera, then goes on with the next pair;
# `--verify` finds the book whole and `sha256sum -c` accepts its manifest.
# Usage: book_killed.sh PATH/TO/paginor-capture
set -euo pipefail
program=$1
. "$(dirname "$0")/../e2e.sh"
# An X server of its own, which does not reset when the killed program was its last client.
e2e_own_display "$0" "$@"
e2e_begin
e2e_home
book="$work/book"

pair() {
  e2e_keys "$window" Return
  e2e_wait_for test -e "$book/$1" || fail "$1 did not arrive: $(ls -A "$book")"
  e2e_wait_for e2e_lines "$work/rig1.log" "$2" || fail "the rig did not log $2 pictures"
  e2e_turn "$window"
}
# Starts the program on the book, its rig log in $work/rig$1.log, and finds its window.
run_on_book() {
  : >"$work/rig"
  e2e_start "$program" --book="$book" --simulate=size=1200x800,bandwidth=40,shutter=20 \
    --sim-control="$work/rig" --sim-log="$work/rig$1.log"
  e2e_window window "Paginor Capture"
}
kill_program() {
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}
# FILE is a page of the camera named (A or B).
shot_by() {
  local comment
  comment=$(identify -format '%c' "$book/$1")
  [[ "$comment" == "Virtual Camera $2 #"* ]] || fail "$1 says '$comment': not camera $2"
}
# Camera N's next picture stalls halfway; Enter; the pair's other page ARRIVED comes with its
# journal line (LINES page lines in all), then the program is killed with STALLED on its way.
# Usage: kill_with_stalled N ARRIVED LINES STALLED
kill_with_stalled() {
  e2e_control "stall-download $1 50"
  e2e_keys "$window" Return
  e2e_wait_for test -e "$book/$2" || fail "$2 did not arrive"
  e2e_wait_for at_least_lines "$3" || fail "$2 got no journal line"
  kill_program
  [ ! -e "$book/$4" ] || fail "the stalled $4 was saved"
}
# Started again (run RUN), the book takes the missing PAGE first, with CAMERA (A or B).
# Usage: missing_taken_first RUN PAGE CAMERA
missing_taken_first() {
  run_on_book "$1"
  e2e_keys "$window" Return
  e2e_wait_for test -e "$book/$2" || fail "the missing $2 was not taken first"
  shot_by "$2" "$3"
}
menu_closed() { [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -le 1 ]; }
page_lines() { grep -c '"sha256"' "$book/paginor-journal.jsonl" || true; }
at_least_lines() { [ "$(page_lines)" -ge "$1" ]; }

run_on_book 1
for n in 1 2 3 4 5; do pair "$(printf '%04d.JPG' $((2 * n)))" $((2 * n)); done
# The sixth pair: the right camera stops halfway through its picture, and the program is killed.
kill_with_stalled 1 0011.JPG 11 0012.JPG
# Again, on the same book.
missing_taken_first 2 0012.JPG B
e2e_turn "$window"
e2e_keys "$window" Return
e2e_wait_for test -e "$book/0014.JPG" || fail "the next pair did not follow: $(ls -A "$book")"
e2e_wait_for at_least_lines 14 || fail "the pages after the restart got no journal lines"
shot_by 0013.JPG A
e2e_turn "$window"
manifest_lines() { [ "$(wc -l <"$book/manifest-sha256.txt")" -ge "$1" ]; }
e2e_wait_for manifest_lines 14 || fail "the manifest did not follow the pages"
e2e_stop "after the restart"

"$program" --verify "$book" >"$work/verify.txt" || fail "verify: $(cat "$work/verify.txt")"
(cd "$book" && sha256sum -c --quiet manifest-sha256.txt) || fail "the manifest does not check"
[ "$(ls "$book" | grep -c '\.JPG$')" -eq 14 ] || fail "expected 14 pages: $(ls -A "$book")"

# Killed with the left picture of a pair shot together still on its way, its right page saved and
# journaled. Started again, the book takes the missing left page first, with the left camera.
run_on_book 3
e2e_keys "$window" alt+c
e2e_wait_for e2e_shows 2 || fail "the Capture menu did not open"
e2e_keys "$window" b
e2e_wait_for menu_closed || fail "the Capture menu did not close"
kill_with_stalled 0 0016.JPG 15 0015.JPG
missing_taken_first 4 0015.JPG A
e2e_wait_for at_least_lines 16 || fail "0015.JPG got no journal line"
e2e_turn "$window"

# Killed during File > Verify Book: verifying changes nothing, the book opens and verifies whole.
e2e_keys "$window" alt+f
e2e_wait_for e2e_shows 2 || fail "the File menu did not open"
e2e_keys "$window" v
kill_program
run_on_book 5
e2e_stop "after the kill during a verify"
"$program" --verify "$book" >"$work/verify.txt" || fail "verify: $(cat "$work/verify.txt")"
(cd "$book" && sha256sum -c --quiet manifest-sha256.txt) || fail "the manifest does not check"
[ "$(ls "$book" | grep -c '\.JPG$')" -eq 16 ] || fail "expected 16 pages: $(ls -A "$book")"

# A page changed behind the book's back: verify names it and says the book is not whole.
printf 'x' >>"$book/0003.JPG"
if "$program" --verify "$book" >"$work/verify.txt"; then fail "verify passed a changed page"; fi
grep -q "0003.JPG" "$work/verify.txt" || fail "verify did not name 0003.JPG: $(cat "$work/verify.txt")"
echo "killed mid-pair (one camera at a time and both together) and during a verify, resumed with the missing page, verified whole"
