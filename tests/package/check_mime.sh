#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_mime.sh MIME_XML SCRATCH
# Installs the codeplug type into a scratch XDG_DATA_HOME as a user would
# and asks xdg-mime what files are: a codeplug renamed radio.bin is still a
# codeplug by its prefix; a DfuSe firmware image, which shares the start of
# that prefix but not a codeplug's image size, is not, nor is a file with
# only half the prefix.
set -euo pipefail
xml=$1 scratch=$2
type=application/x-quorvel-codeplug

rm -rf "$scratch"
export XDG_DATA_HOME=$scratch/data
export XDG_DATA_DIRS=/usr/share
mkdir -p "$XDG_DATA_HOME/mime/packages" "$scratch/files"
cp "$xml" "$XDG_DATA_HOME/mime/packages/quorvel.xml"
update-mime-database "$XDG_DATA_HOME/mime"

# A codeplug's first bytes as the programming software writes them: "DfuSe",
# version and image size, then "Target" at offset 11; the rest is zeros.
files=$scratch/files
{
    printf 'DfuSe\x01\x35\x02\x04\x00\x01Target'
    head -c $((262709 - 17)) /dev/zero
} >"$files/radio.bin"
[[ $(stat -c %s "$files/radio.bin") == 262709 ]]
cp "$files/radio.bin" "$files/radio.rdt"
# The image size counted without the 16-byte DFU suffix.
{
    printf 'DfuSe\x01\x25\x02\x04\x00\x01Target'
    head -c $((262709 - 17)) /dev/zero
} >"$files/suffixless.bin"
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
# "DfuSe" without "Target" at offset 11, and "Target" one byte off.
{ printf 'DfuSe\x01\x35\x02\x04\x00\x01Xarget'; head -c 4096 /dev/zero; } >"$files/half.bin"
{ printf 'DfuSe\x01\x35\x02\x04\x00\x01\x00Target'; head -c 4096 /dev/zero; } >"$files/shifted.bin"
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
    check "$desktop" radio.bin yes
    check "$desktop" radio.rdt yes
    check "$desktop" blank.rdt yes
    check "$desktop" suffixless.bin yes
    check "$desktop" firmware.dfu no
    check "$desktop" firmware.bin no
    check "$desktop" firmware-whole.bin no
    check "$desktop" half.bin no
    check "$desktop" shifted.bin no
done
exit $status
