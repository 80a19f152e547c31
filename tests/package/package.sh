#!/usr/bin/env bash
# scripts/package builds a Debian package that holds the program, its menu entry and icon, the
# udev rule, the man page made from --help, and the README's user sections; whose dependencies
# are those of the libraries the program links; on which lintian finds no error; and whose
# program, unpacked into a folder of its own, answers --help and --version and checks a book.
# The package is built into a temporary folder; the checkout is left as it was.
# Usage: package.sh PROJECT_ROOT PROJECT_VERSION   (exit 77: skipped, the packaging tools are
# missing and cannot be installed)
set -uo pipefail
root=$1
version=$2
unset DISPLAY WAYLAND_DISPLAY

tools=(dpkg-buildpackage dh help2man lintian fakeroot dpkg-deb)
missing_tools() {
  local t
  for t in "${tools[@]}"; do command -v "$t" >/dev/null || return 0; done
  return 1
}
if missing_tools; then
  installing=$("$root/scripts/install-deps" 2>&1)
  if missing_tools; then
    echo "SKIPPED: the packaging tools (${tools[*]}) are missing and scripts/install-deps could" \
      "not install them: ${installing:-it said nothing}"
    exit 77
  fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
checkout_state() { git -C "$root" status --porcelain=v1 --untracked-files=all 2>/dev/null; }
before=$(checkout_state)

if ! "$root/scripts/package" "$work/out" >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "FAIL: scripts/package failed" >&2
  exit 1
fi
debs=("$work"/out/*.deb)
deb="$work/out/paginor-capture_${version}_$(dpkg --print-architecture).deb"
if [ "${#debs[@]}" -ne 1 ] || [ "${debs[0]}" != "$deb" ]; then
  echo "FAIL: expected only $(basename "$deb"), got: ${debs[*]##*/}" >&2
  exit 1
fi
[ "$(checkout_state)" == "$before" ] || fail "building the package changed the checkout:
$(diff <(echo "$before") <(checkout_state))"

# Contents: exactly these files, nothing from the tests, nothing outside /usr.
expected="./usr/bin/paginor-capture
./usr/lib/udev/rules.d/60-paginor-capture.rules
./usr/share/applications/paginor-capture.desktop
./usr/share/doc/paginor-capture/README.md.gz
./usr/share/doc/paginor-capture/changelog.gz
./usr/share/doc/paginor-capture/copyright
./usr/share/icons/hicolor/256x256/apps/paginor-capture.png
./usr/share/man/man1/paginor-capture.1.gz"
listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c cannot read the package"
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
[ "$files" == "$expected" ] || fail "the package holds other files than expected:
$(diff <(echo "$expected") <(echo "$files"))"
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/paginor-capture$' <<<"$listing" ||
  fail "the program is not an executable owned by root: $(grep bin/paginor <<<"$listing")"

# Metadata.
field() { dpkg-deb -f "$deb" "$1"; }
dpkg-deb -I "$deb" >"$work/info" || fail "dpkg-deb -I cannot read the package"
[ "$(field Package)" == paginor-capture ] || fail "Package: $(field Package)"
[ "$(field Version)" == "$version" ] || fail "Version: $(field Version), the program's is $version"
[ "$(field Section)" == graphics ] || fail "Section: $(field Section)"
depends=$(field Depends)

# Unpacked into a folder of its own.
tree="$work/tree"
dpkg-deb -x "$deb" "$tree" || fail "dpkg-deb -x failed"
program="$tree/usr/bin/paginor-capture"

# Every library the program links is declared through the package that holds it.
needed=$(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}')
[ -n "$needed" ] || fail "objdump finds no libraries the program links"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for soname in $needed; do
  owner=$(dpkg-query -S "*/$multiarch/$soname" 2>/dev/null | head -n1 | cut -d: -f1)
  if [ -z "$owner" ]; then
    fail "no installed package holds $soname"
  elif [[ ",$depends," != *", $owner "* && ",$depends," != *", $owner,"* &&
    ",$depends," != *",$owner "* ]]; then
    fail "$soname comes from $owner, which Depends does not name: $depends"
  fi
done
# The program must find nothing in the build it came from.
if objdump -p "$program" | grep -E '^\s*(RPATH|RUNPATH)'; then fail "the program carries a run path"; fi

# The menu entry names the program and its icon as installed, under Graphics.
desktop="$tree/usr/share/applications/paginor-capture.desktop"
grep -qx 'Exec=paginor-capture' "$desktop" || fail "the desktop entry does not start paginor-capture"
grep -qx 'Icon=paginor-capture' "$desktop" || fail "the desktop entry's icon is not paginor-capture"
grep -Eq '^Categories=(.*;)?Graphics;' "$desktop" || fail "the desktop entry is not under Graphics"

# The udev rule comes after libgphoto2's (which marks PTP cameras) and before uaccess, and gives
# every camera libgphoto2 marks to plugdev.
rule="$tree/usr/lib/udev/rules.d/60-paginor-capture.rules"
[[ 60-paginor-capture.rules > 60-libgphoto2-6.rules && 60-paginor-capture.rules < 70-uaccess.rules ]] ||
  fail "the udev rule runs out of order"
grep -Eq '^SUBSYSTEM=="usb",.*ENV\{ID_GPHOTO2\}=="1",.*GROUP="plugdev"' "$rule" ||
  fail "the udev rule does not give cameras to plugdev: $(cat "$rule")"

# The man page is the program's --help, with its version.
man=$(zcat "$tree/usr/share/man/man1/paginor-capture.1.gz") || fail "the man page is not gzip"
grep -q "^\.TH PAGINOR-CAPTURE \"1\" .*\"paginor-capture $version\"" <<<"$man" ||
  fail "the man page's title line lacks the version: $(grep '^\.TH' <<<"$man")"
for option in --book --verify --simulate --sim-control --sim-log --help --version; do
  grep -q -- "${option//-/\\\\-}" <<<"$man" || fail "the man page does not describe $option"
done

# The documentation is the README's user sections, without those for developers.
guide=$(zcat "$tree/usr/share/doc/paginor-capture/README.md.gz")
for heading in "## What it does" "## Keys" "## Books" "## Real cameras"; do
  grep -qx "$heading" <<<"$guide" || fail "the installed README lacks \"$heading\""
done
for heading in "## Package" "## Benchmarks" "## Layout"; do
  if grep -qx "$heading" <<<"$guide"; then fail "the installed README holds \"$heading\""; fi
done

# lintian: no error. Its output is shown on failure (warnings are explained in the README).
if ! lintian --fail-on error --info "$deb" >"$work/lintian" 2>&1; then
  cat "$work/lintian" >&2
  fail "lintian reports errors"
fi
echo "lintian says:"
cat "$work/lintian"

# The unpacked program, without a display.
help=$(timeout 60 "$program" --help 2>&1)
rc=$?
[ $rc -eq 0 ] && [[ "$help" == "Usage: paginor-capture "* ]] || fail "--help: exit $rc, said: $help"
said=$(timeout 60 "$program" --version 2>&1)
rc=$?
[ $rc -eq 0 ] && [ "$said" == "paginor-capture $version" ] || fail "--version: exit $rc, said: $said"

# A small book of two pages, as the program writes it.
book="$work/book"
mkdir "$book"
printf 'left page\n' >"$book/0001.JPG"
printf 'right page\n' >"$book/0002.JPG"
{
  printf '{"paginor_journal":1,"book":"book","created":"2027-01-04T10:00:00.000Z","naming":{"prefix":"","digits":4,"suffix":"","extension":".JPG"}}\n'
  page=1
  for side in left right; do
    file=$(printf '%04d.JPG' $page)
    printf '{"file":"%s","page":%d,"side":"%s","kind":"pair","camera":"Sim","serial":"%d","bytes":%d,"sha256":"%s","mtime_ns":%s,"time":"2027-01-04T10:00:0%d.000Z"}\n' \
      "$file" $page $side $page "$(stat -c %s "$book/$file")" \
      "$(sha256sum "$book/$file" | cut -d' ' -f1)" "$(stat -c %.9Y "$book/$file" | tr -d .)" $page
    page=$((page + 1))
  done
} >"$book/paginor-journal.jsonl"
said=$(timeout 60 "$program" --verify "$book" 2>&1)
rc=$?
[ $rc -eq 0 ] && [[ "$said" == *"the book is whole"* ]] || fail "--verify on a whole book: exit $rc, said: $said"
# The same book with its second page changed is not whole.
printf 'Right page\n' >"$book/0002.JPG"
said=$(timeout 60 "$program" --verify "$book" 2>&1)
rc=$?
[ $rc -eq 1 ] && [[ "$said" == *0002.JPG* ]] || fail "--verify on a changed page: exit $rc, said: $said"

[ "$(checkout_state)" == "$before" ] || fail "the test changed the checkout"
[ $status -eq 0 ] && echo "The package $(basename "$deb") is whole."
exit $status
