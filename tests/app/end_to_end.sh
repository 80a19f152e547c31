#!/usr/bin/env bash
# Drives the real program on the simulated rig under X: three presses of Enter must leave six
# pages, left camera on odd pages and right camera on even ones, each byte-identical to what the
# rig delivered. Usage: end_to_end.sh PATH/TO/paginor-capture
set -euo pipefail
program=$1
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

# The program saves into the user's pictures folder; give it one of its own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME/Pictures"
pages="$HOME/Pictures"
cd "$work"

"$program" --simulate=size=1800x1200,bandwidth=60,shutter=50 --sim-log="$work/rig.log" \
  >"$work/out.txt" 2>&1 &
pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name "Paginor Capture" | head -n 1) ||
  fail "no window"
wait_for_pages() {
  local n=$1
  for _ in $(seq 1 200); do
    [ "$(ls "$pages" | grep -c '\.JPG$')" -ge "$n" ] && return 0
    sleep 0.05
  done
  return 1
}
for pair in 1 2 3; do
  xdotool windowfocus --sync "$window" key Return
  wait_for_pages $((pair * 2)) || fail "pair $pair did not arrive: $(ls "$pages")"
  sleep 0.3  # the window is ready again once the right page is saved
done
sleep 0.5

count=$(ls "$pages" | wc -l)
[ "$count" -eq 6 ] || fail "expected 6 pages, found: $(ls -A "$pages")"
for n in 1 2 3 4 5 6; do
  file=$(printf '%s/%04d.JPG' "$pages" "$n")
  [ -f "$file" ] || fail "missing $file"
  comment=$(identify -format '%c' "$file")
  if [ $((n % 2)) -eq 1 ]; then want="Virtual Camera A"; else want="Virtual Camera B"; fi
  [[ "$comment" == "$want #"* ]] || fail "page $n says '$comment', expected $want"
  sum=$(sha256sum "$file" | cut -d' ' -f1)
  size=$(stat -c %s "$file")
  grep -q "^$want	[0-9]*	$size	$sum\$" "$work/rig.log" ||
    fail "page $n ($size bytes, $sum) is not in the rig's log: $(cat "$work/rig.log")"
done
echo "six pages, sides and bytes as delivered"
