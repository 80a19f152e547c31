#!/bin/bash
# run-test.sh - runs a C program of the kit (habits.c) against two fresh virtual cameras:
# compiles it against the system libgphoto2, gives each camera a picture folder with a JPEG of
# its own bytes, an empty fault folder and a new HOME, sets the variables README.md describes
# and runs it. The exit status is the program's; its folder is removed afterwards.
#
#   bash run-test.sh PREFIX habits.c [group ...]     # PREFIX as given to build.sh
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: run-test.sh PREFIX program.c [args]" >&2; exit 2; }
PREFIX=$(cd "$1" && pwd)
SRC=$2
shift 2
IOLIBDIR=$PREFIX/lib/libgphoto2_port/0.12.1
[ -f "$IOLIBDIR/vusb.so" ] || { echo "no vusb.so in $IOLIBDIR: run build.sh $PREFIX" >&2; exit 2; }

T=$(mktemp -d "${TMPDIR:-/tmp}/vcam-test.XXXXXX")
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/ctl" "$T/home"
cc -O1 -Wall -o "$T/test" "$SRC" $(pkg-config --cflags --libs libgphoto2) -lpthread

# An 8x8 grey JPEG; each camera's copy carries two comment segments of random bytes, so the
# pictures differ and are large enough (120 KB) to be read in several chunks.
echo "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19iZ2hnPk1xeXBkeFxlZ2P/wAALCAAIAAgBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAAAf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AH//Z" |
    base64 -d > "$T/tiny.jpg"
for n in 1 2; do
    mkdir -p "$T/cam$n/DCIM/100TEST"
    {
        head -c 2 "$T/tiny.jpg"
        for k in 1 2; do
            printf '\xff\xfe\xea\x62'   # COM, length 60002 (itself + 60000 bytes)
            head -c 60000 /dev/urandom
        done
        tail -c +3 "$T/tiny.jpg"
    } > "$T/cam$n/DCIM/100TEST/PAGE0001.JPG"
done

export IOLIBS=$IOLIBDIR HOME=$T/home VCAMERA_CTL=$T/ctl VUSB_CAMERAS=2 \
    VCAMERADIR_1=$T/cam1 VCAMERADIR_2=$T/cam2
unset VCAMERADIR VCAMERA_USBID VCAMERA_MAX_CAPTURES VCAMERA_SERIAL_1 VCAMERA_SERIAL_2
set +e
"$T/test" "$@"
rc=$?
exit $rc
