# Paginor Capture tests. What the scripts that drive the real program under X share: a work folder
# that goes at the end together with every process the script started, the program started and
# stopped, its windows found, keys sent to them, and waits that poll for what they wait for until
# a deadline instead of sleeping for a guessed time.
#
# Sourced by each script after `set -euo pipefail`. It sets `work` (the work folder, from
# e2e_begin on) and `pid` (the program's, while it runs); `fail MESSAGE` ends the script.

# How long one wait may take before it counts as failed: generous, for a loaded machine.
E2E_DEADLINE=${E2E_DEADLINE:-30}
readonly e2e_xvfb_args=(-a -s "-screen 0 1280x800x24 -nolisten tcp")

# Runs the calling script again under an X server of its own, for a script whose windows must not
# meet those of other tests running at the same time. Usage: e2e_own_display "$0" "$@"
# The server picks its own free display number and tells it (-displayfd). It never resets: a
# program killed and started again at once (as a script may do) would otherwise meet the server
# in the middle of its reset, which follows the last client's going, and fail to connect. Servers starting at the
# same moment can still disturb each other's sockets: the scripts that call this share the
# RESOURCE_LOCK own_x_server, so that the suite starts one at a time.
e2e_own_display() {
  if [ -n "${E2E_OWN_DISPLAY:-}" ]; then return; fi
  local numfile server rc=0 waited=0
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$numfile" 2>/dev/null &
  server=$!
  while ! grep -q '[0-9]' "$numfile" && kill -0 "$server" 2>/dev/null && [ "$waited" -lt 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if ! grep -q '[0-9]' "$numfile"; then
    echo "FAIL: no X server of our own" >&2
    kill "$server" 2>/dev/null
    exit 1
  fi
  DISPLAY=":$(tr -dc 0-9 <"$numfile")" E2E_OWN_DISPLAY=1 bash "$@" || rc=$?
  rm -f "$numfile"
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  exit "$rc"
}

# Runs the calling script again under an X server of its own when it has no display.
# Usage: e2e_need_display "$0" "$@"
e2e_need_display() {
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run "${e2e_xvfb_args[@]}" "$@"
  fi
}

# The server's autorepeat as on a desktop: repeats from a quarter of a second on, 30 a second, so
# that a held key repeats many times. For a script with an X server of its own.
e2e_autorepeat() {
  xset r on
  xset r rate 250 30
  xset q | grep -q 'auto repeat:  on' || fail "the X server's autorepeat is off"
}

# Makes the work folder; from here on, leaving the script ends what it started and removes it.
e2e_begin() {
  work=$(mktemp -d)
  pid=
  e2e_others=()
  trap e2e_cleanup EXIT
}

# A home of the script's own in the work folder, with its settings and its pictures folder
# (`pages`, where the program puts its pages at first); the script goes on in the work folder.
e2e_home() {
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
  pages="$HOME/Pictures"
  mkdir -p "$pages"
  cd "$work"
}

e2e_cleanup() {
  local p
  for p in $pid "${e2e_others[@]}"; do e2e_end_process "$p"; done
  rm -rf "$work"
}

# Ends a process of the script's own: SIGTERM, and SIGKILL if it is still there after a while.
e2e_end_process() {
  kill "$1" 2>/dev/null || return 0
  local _
  for _ in $(seq 1 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null || true
}

# Says what failed, with the program's own output (Qt's event log left out), and ends the script.
fail() {
  echo "FAIL: $*" >&2
  if [ -s "$work/out.txt" ]; then
    echo "--- the program's output:" >&2
    grep -v '^qt\.qpa\.events' "$work/out.txt" | tail -n 40 >&2 || true
  fi
  exit 1
}

# Starts the program in the background: e2e_start PROGRAM [ARGUMENT...]. Its output goes to
# $work/out.txt, together with Qt's log of the X events it handles, which e2e_turn reads.
e2e_start() {
  QT_LOGGING_RULES="qt.qpa.events=true" "$@" >>"$work/out.txt" 2>&1 &
  pid=$!
}

# Starts another process of the script's own (a window manager, say), ended with the script.
e2e_background() {
  "$@" >>"$work/others.txt" 2>&1 &
  e2e_others+=($!)
}

# Polls COMMAND [ARGUMENT...] until it succeeds. Answers 1 when the deadline passes first, or as
# soon as the program has ended (once it was started), as nothing more will come then.
e2e_wait_for() {
  local until=$((SECONDS + E2E_DEADLINE))
  until "$@"; do
    if [ "$SECONDS" -ge "$until" ] || { [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; }; then
      # A last look: it may have come just before the end.
      if "$@"; then return 0; fi
      return 1
    fi
    sleep 0.05
  done
}

# True when the program shows a window whose title contains TITLE; its id is then in e2e_found.
e2e_find() {
  e2e_found=$(xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | head -n 1)
  [ -n "$e2e_found" ]
}
e2e_no_window() { ! e2e_find "$1"; }
# True when the program shows at least N windows (its menus count).
e2e_shows() { [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge "$1" ]; }

# Waits for a window of the program whose title contains TITLE and puts its id into the variable
# named VAR. Usage: e2e_window VAR TITLE
e2e_window() {
  e2e_wait_for e2e_find "$2" || fail "no window \"$2\""
  printf -v "$1" %s "$e2e_found"
}

# Focuses WINDOW and presses the keys on it. Usage: e2e_keys WINDOW KEY... (xdotool's key names)
e2e_keys() {
  local window=$1
  shift
  timeout "$E2E_DEADLINE" xdotool windowfocus --sync "$window" key "$@" ||
    fail "keys $* did not reach window $window"
}

# Waits until the program has handled an X event that reached it after this call began: Shift,
# pressed on WINDOW, which the program does nothing with. Whatever had been posted to its event
# loop before then has been handled by then too, as the loop takes its posted events on every
# turn: the end of a page's transfer, for one, after which the window takes the next shot.
e2e_turn() {
  local handled
  handled=$(e2e_keys_handled)
  e2e_keys "$1" shift
  e2e_wait_for e2e_handled_more "$handled" || fail "the program handled no key"
}
e2e_keys_handled() { grep -c 'XCB_KEY_RELEASE' "$work/out.txt" || true; }
e2e_handled_more() { [ "$(e2e_keys_handled)" -gt "$1" ]; }

# Hands LINE to the rig's control channel, the file $work/rig (the program runs with
# --sim-control="$work/rig"), and waits until the rig has applied it: a bad line written after it
# is reported on the program's output once the rig has read both, in order. Usage: e2e_control LINE
e2e_marks=0
e2e_control() {
  local mark=$((++e2e_marks))
  printf '%s\nmark-%s\n' "$1" "$mark" >>"$work/rig"
  e2e_wait_for grep -q "sim-control: \"mark-$mark\"" "$work/out.txt" ||
    fail "the rig did not read \"$1\""
}

# The number of files in FOLDER whose names match the extended regular expression PATTERN.
e2e_count() { find "$1" -maxdepth 1 -type f -printf '%f\n' | grep -cE "$2" || true; }
# True when FOLDER holds at least N such files. Usage: e2e_at_least FOLDER PATTERN N
e2e_at_least() { [ "$(e2e_count "$1" "$2")" -ge "$3" ]; }
# True when FILE has at least N lines.
e2e_lines() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }

# Waits for the program to end, and puts its exit status into the variable named VAR. Answers 1
# when it is still running at the deadline.
e2e_wait_end() {
  local until=$((SECONDS + E2E_DEADLINE)) e2e_rc=0
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.05
  done
  wait "$pid" || e2e_rc=$?
  pid=
  printf -v "$1" %s "$e2e_rc"
}

# Ends the program with SIGTERM. It must still be running (no crash) and end on the signal (no
# hang). Usage: e2e_stop WHAT (named in failures)
e2e_stop() {
  kill -0 "$pid" 2>/dev/null || fail "$1: the program ended by itself"
  kill -TERM "$pid" || fail "$1: the program ended by itself"
  local status
  e2e_wait_end status || fail "$1: the program did not end on SIGTERM"
  [ "$status" -eq 143 ] || fail "$1: exit status $status"
}
