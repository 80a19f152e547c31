#!/usr/bin/env bash
# `paginor-capture --export=FORMAT FOLDER --to=DIR` on a book made here by hand (pages, journal,
# manifest): each format is written and named on standard output with exit status 0; a book with
# a changed page, a missing --to, a format it does not know and an export already there are
# refused with a message and a non-zero status, leaving nothing new. No display is needed.
set -uo pipefail
program=$1
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

book="$work/A Book"
mkdir -p "$book" "$work/out"
printf '{"paginor_journal":1,"book":"A Book","created":"2027-01-04T10:00:00.000Z","naming":{"prefix":"","digits":4,"suffix":"","extension":".JPG"}}\n' \
  >"$book/paginor-journal.jsonl"
for page in 1 2 3 4; do
  file=$(printf '%04d.JPG' "$page")
  convert -size 60x40 "xc:rgb($((page * 40)),90,120)" "$book/$file"
  side=left; [ $((page % 2)) -eq 0 ] && side=right
  hash=$(sha256sum "$book/$file" | cut -d' ' -f1)
  bytes=$(stat -c %s "$book/$file")
  printf '{"file":"%s","page":%d,"side":"%s","kind":"pair","camera":"Cam","serial":"%s","bytes":%d,"sha256":"%s","mtime_ns":0,"time":"2027-01-04T10:0%d:00.000Z"}\n' \
    "$file" "$page" "$side" "$side" "$bytes" "$hash" "$page" >>"$book/paginor-journal.jsonl"
  printf '%s  %s\n' "$hash" "$file" >>"$book/manifest-sha256.txt"
done
printf '{"mark":{"page":2,"type":"delete"},"time":"2027-01-04T10:05:00.000Z"}\n' \
  >>"$book/paginor-journal.jsonl"

# Runs the command with a deadline far beyond what it needs; sets $out and $rc.
run() { out=$(timeout 60 "$program" "$@" 2>&1); rc=$?; }

run --export=bag "$book" --to="$work/out" --organization="The Library"
[ "$rc" -eq 0 ] || fail "bag: exit $rc: $out"
[[ "$out" == *"exported to $work/out/A Book-bag"* ]] || fail "bag said: $out"
(cd "$work/out/A Book-bag" && sha256sum --quiet -c manifest-sha256.txt) || fail "bag manifest"
grep -qx 'Source-Organization: The Library' "$work/out/A Book-bag/bag-info.txt" || fail "bag-info"
grep -qx 'Payload-Oxum: [0-9]*\.3' "$work/out/A Book-bag/bag-info.txt" || fail "oxum: 3 pages"
[ ! -e "$work/out/A Book-bag/data/0002.JPG" ] || fail "the deleted page is in the bag"

run --export=pdf "$book" --to="$work/out"
[ "$rc" -eq 0 ] || fail "pdf: exit $rc: $out"
pages=$(pdfinfo "$work/out/A Book.pdf" | sed -n 's/^Pages: *//p')
[ "$pages" = 3 ] || fail "pdf has ${pages:-no} pages, not 3"

# The project goes beside the pages when no folder is given.
run --export=scantailor "$book"
[ "$rc" -eq 0 ] || fail "project: exit $rc: $out"
grep -q '<project version="3"' "$book/A Book.ScanTailor" || fail "no project beside the pages"

before=$(ls -A "$work/out")
run --export=pdf "$book" --to="$work/out"
[ "$rc" -eq 1 ] && [[ "$out" == *"is there already"* ]] || fail "pdf over pdf: exit $rc: $out"
run --export=pdf "$book"
[ "$rc" -eq 2 ] && [[ "$out" == *"needs --to=DIR"* ]] || fail "no --to: exit $rc: $out"
run --export=tiff "$book" --to="$work/out"
[ "$rc" -eq 2 ] && [[ "$out" == *"bag, scantailor or pdf"* ]] || fail "tiff: exit $rc: $out"
printf 'X' | dd of="$book/0003.JPG" bs=1 seek=30 conv=notrunc status=none
mkdir "$work/out2"
run --export=bag "$book" --to="$work/out2"
[ "$rc" -eq 1 ] && [[ "$out" == *"does not verify"* ]] && [[ "$out" == *"0003.JPG: changed since it was saved"* ]] ||
  fail "changed page: exit $rc: $out"
[ -z "$(ls -A "$work/out2")" ] || fail "a refused export left: $(ls -A "$work/out2")"
[ "$(ls -A "$work/out")" = "$before" ] || fail "a refused export changed the folder"
exit $status
