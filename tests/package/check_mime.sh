#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_mime.sh MIME_XML SCRATCH
# Installs the codeplug type into a scratch XDG_DATA_HOME as a user would
# and asks xdg-mime what files are: a codeplug renamed radio.bin, or without
# an extension, is still a codeplug by its DfuSe layout; a DfuSe firmware
# image, which shares the start of that layout but not a codeplug's image and
# element sizes, is not, nor is a codeplug's header with one field changed.
set -euo pipefail
xml=$1 scratch=$2
type=application/x-quorvel-codeplug

rm -rf "$scratch"
export XDG_DATA_HOME=$scratch/data
export XDG_DATA_DIRS=/usr/share
mkdir -p "$XDG_DATA_HOME/mime/packages" "$scratch/files"
cp "$xml" "$XDG_DATA_HOME/mime/packages/quorvel.xml"
update-mime-database "$XDG_DATA_HOME/mime"

# A real codeplug's DfuSe layout (codeplug_header), as radio.bin, as a
# name without an extension and as radio.rdt.
source "$(dirname "$0")/../support/codeplug.sh"
files=$scratch/files
codeplug_image 'codeplug filler ' >"$files/radio.bin"
[[ $(stat -c %s "$files/radio.bin") == 262709 ]]
cp "$files/radio.bin" "$files/radio"
cp "$files/radio.bin" "$files/radio.rdt"
# The header with one byte changed: the image size of the whole file or of
# the file without a 16-byte DFU suffix; the element's size; "Target".
patched() { # NAME OFFSET BYTES_AS_PRINTF_ESCAPES
    cp "$files/radio.bin" "$files/$1"
    printf "$3" | dd of="$files/$1" bs=1 seek="$2" conv=notrunc status=none
}
patched size-whole.bin 6 '\065\002\004\000'
patched size-suffixless.bin 6 '\045\002\004\000'
# Two elements in the same image size: the first is not 262,144 bytes.
patched two-elements.bin 281 '\002\000\000\000\000\000\000\000\000\000\002\000'
patched half.bin 11 'X'
# A USB firmware image of 318 bytes: the same DfuSe prefix (version 1, image
# size 302 without the suffix, one target named "Target"), then its element
# and the DFU suffix ("UFD", length 16).
firmware() { # NAME IMAGE_SIZE_AS_PRINTF_ESCAPES
    {
        printf "DfuSe\\x01$2\\x01Target\\x00\\x01"
        head -c $((318 - 19 - 16)) /dev/zero
        printf '\x00\x00\xff\xff\xff\xff\x1a\x01UFD\x10\x00\x00\x00\x00'
    } >"$files/$1"
    [[ $(stat -c %s "$files/$1") == 318 ]]
}
firmware firmware.dfu '\x2e\x01\x00\x00'
firmware firmware.bin '\x2e\x01\x00\x00'
# Its size field counting the whole file.
firmware firmware-whole.bin '\x3e\x01\x00\x00'
# A codeplug's header one byte off.
{ printf '\000'; codeplug_image; } >"$files/shifted.bin"
# No prefix, but the name: the glob alone decides.
head -c 262709 /dev/zero >"$files/blank.rdt"

status=0
check() { # DESKTOP FILE EXPECT(yes|no)
    local answer
    answer=$(XDG_CURRENT_DESKTOP=$1 xdg-mime query filetype "$files/$2" 2>&1) || true
    if [[ $3 == yes && $answer != "$type" ]] || [[ $3 == no && $answer == "$type" ]]; then
        echo "FAIL: ${1:-generic} desktop: xdg-mime says $2 is \"$answer\" (codeplug expected: $3)" >&2
        status=1
    else
        echo "ok: ${1:-generic} desktop: $2 is $answer"
    fi
}
# A desktop without its own tool (xdg-mime asks File::MimeInfo's mimetype),
# and GNOME's (gio), where those are installed.
desktops=("")
command -v gio >/dev/null && desktops+=(GNOME)
for desktop in "${desktops[@]}"; do
    for file in radio.bin radio radio.rdt blank.rdt; do
        check "$desktop" "$file" yes
    done
    for file in size-whole.bin size-suffixless.bin two-elements.bin half.bin firmware.dfu \
        firmware.bin firmware-whole.bin shifted.bin; do
        check "$desktop" "$file" no
    done
done
exit $status
