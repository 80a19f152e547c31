#!/usr/bin/env bash
# Holds the sources and the build to the table of the layers (layers.txt):
# - every #include "folder/..." of a row's files is from its own row or from a row it may include
#   from (upward and sideways alike);
# - a row's target links, itself, the target of every other row its files include from, and links
#   no target of a row it may not include from;
# - every source the build compiles into a target lies in a row of that target;
# - every library the program's folders define has a row.
# TARGETS is what the build says of each target of the tables (written by CMakeLists.txt: its
# sources and its link line). Usage: layers.sh PROJECT_ROOT TARGETS TABLE...
set -euo pipefail
root=$1
targets=$(realpath "$2")
shift 2
tables=()
for table in "$@"; do tables+=("$(realpath "$table")"); done
cd "$root"

rows=$(grep -hv '^[[:space:]]*\(#\|$\)' "${tables[@]}" | awk '{ print "row", $0 }')
folders=$(echo "$rows" | awk '{ print $2 }' | while read -r row; do [ -d "$row" ] && echo "$row"; done)
# shellcheck disable=SC2086
files=$(find $folders -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort -u)
# shellcheck disable=SC2086
includes=$(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' $files /dev/null |
  sed -n 's/^\([^:]*\):\([0-9]*\):.*"\([^"]*\)".*/include \1 \2 \3/p' || true)

{
  echo "$rows"
  echo "$files" | awk 'NF { print "file", $0 }'
  [ -z "$includes" ] || echo "$includes"
  cat "$targets"
} | awk '
# The row of a path: the longest row that is the path, a folder above it, or its stem.
function row_of(path,   r, best) {
  best = ""
  for (r in target)
    if ((path == r || index(path, r "/") == 1 || index(path, r ".") == 1) &&
        length(r) > length(best))
      best = r
  return best
}
function allows(row, other) { return other == row || index(" " may[row] " ", " " other " ") > 0 }
function fail(text) { print "FAIL: " text; failed = 1 }

$1 == "row" {
  target[$2] = $3
  may[$2] = ""
  for (i = 4; i <= NF; ++i) may[$2] = may[$2] " " $i
  next
}
$1 == "file" { nfiles++; next }
$1 == "include" { inc[++nincludes] = $2 " " $3 " " $4; next }
$1 == "target" { built[$2] = 1; next }
$1 == "missing" { missing[$2] = 1; next }
$1 == "source" { src[++nsources] = $2 " " $3; next }
$1 == "link" { links[$2, $3] = 1; linked[++nlinks] = $2 " " $3; next }
$1 == "library" { library[$2] = $3; next }

END {
  for (r in target) {
    t = target[r]
    if (t in missing) fail("the build has no target " t " (" r "/ in the table)")
    else if (!(t in built)) fail("no description of " t " from the build")
    owner[t] = 1
  }
  for (t in library)
    if (!(t in owner)) fail("the library " t " of " library[t] "/ has no row in the table")
  for (r in target) {
    split(may[r], list, " ")
    for (i in list)
      if (!(list[i] in target)) fail(r "/ may include from " list[i] "/, which is no row")
  }

  # Includes: allowed by the table, and backed by a link.
  for (i = 1; i <= nincludes; ++i) {
    split(inc[i], f, " ")
    file = f[1]; line = f[2]; path = f[3]
    from = row_of(file)
    to = row_of(path)
    if (to == "") {
      fail(file ":" line " includes " path ", which lies in no row of the table")
      continue
    }
    if (!allows(from, to)) {
      fail(file ":" line " includes " path ": the table does not let " from "/ include from " to "/")
      continue
    }
    t = target[from]; u = target[to]
    if (t != u && !((t, u) in links) && !((t, u) in told)) {
      fail(t " uses " u " (" file ":" line " includes " path ") without linking it")
      told[t, u] = 1
    }
  }

  # Link lines: no target of a row the table does not allow.
  for (i = 1; i <= nlinks; ++i) {
    split(linked[i], l, " ")
    t = l[1]; u = l[2]
    if (!(t in owner) || !(u in owner) || t == u) continue
    ok = 0
    for (r in target) {
      if (target[r] != t) continue
      for (other in target)
        if (target[other] == u && allows(r, other)) ok = 1
    }
    if (!ok) fail(t " links " u ", which the table does not let its rows use")
  }

  # Sources: each in a row of the target it is compiled into.
  for (i = 1; i <= nsources; ++i) {
    split(src[i], f, " ")
    t = f[1]; file = f[2]
    if (!(t in owner)) continue
    r = row_of(file)
    if (r == "") fail(file " is compiled into " t " but lies in no row of the table")
    else if (target[r] != t)
      fail(file " is compiled into " t ", but the table gives " r "/ to " target[r])
  }

  if (failed) exit 1
  printf "every include and link follows the table (%d files, %d includes, %d sources)\n",
         nfiles, nincludes, nsources
}'
