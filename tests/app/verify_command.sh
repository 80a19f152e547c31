#!/usr/bin/env bash
# `paginor-capture --verify FOLDER` says what is wrong with a journal that is there (foreign,
# damaged, not a file) and "holds no book" only for a folder without one; a journal that is a
# named pipe or a link to a device is named at once, never read. No display is needed.
set -uo pipefail
program=$1
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# Expects exit status 1 and a line holding the words, within a deadline far beyond what it needs.
check() {
  local folder=$1 words=$2 out rc
  out=$(timeout 30 "$program" --verify "$folder" 2>&1); rc=$?
  if [ "$rc" -ne 1 ] || [[ "$out" != *"$words"* ]]; then
    echo "FAIL: --verify $folder -> exit $rc (124: it did not end), said: $out" >&2
    status=1
  fi
}
mkdir "$work/empty" "$work/foreign" "$work/torn" "$work/pipe" "$work/device"
check "$work/empty" "holds no book (no paginor-journal.jsonl)"
printf '0001.JPG 12:00\n' >"$work/foreign/paginor-journal.jsonl"
check "$work/foreign" "paginor-journal.jsonl: not a Paginor Capture book journal (its first line is not JSON)"
printf '{"paginor_journal":1,"book":"b","crea' >"$work/torn/paginor-journal.jsonl"
check "$work/torn" "paginor-journal.jsonl: not a Paginor Capture book journal (its first line is cut off)"
mkfifo "$work/pipe/paginor-journal.jsonl"
check "$work/pipe" "paginor-journal.jsonl: is a named pipe, not a file"
ln -s /dev/zero "$work/device/paginor-journal.jsonl"
check "$work/device" "paginor-journal.jsonl: is a link, not a file"
exit $status
