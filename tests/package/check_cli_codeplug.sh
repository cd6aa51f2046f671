#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_cli_codeplug.sh QUORVEL_CLI SCRATCH
# quorvel-cli on a codeplug written here byte by byte, as the radio's
# programming software lays it out: its DfuSe layout, and the button codes at
# 8999 (top short), 9000 (top long), 9001 (bottom short) and 9002 (bottom
# long), with other catalogue codes right before and after them. Nothing is
# taken from the program's sources, so a slot offset moved by one shows as a
# wrong name or a wrong byte. show, set, apply and export; every file written
# is compared byte for byte with the file it must be. Run by the package
# build on the built program and by the autopkgtest on the installed one.
set -uo pipefail
cli=$1 scratch=$2
# The DfuSe layout of a real codeplug.
source "$(dirname "$0")/../support/codeplug.sh"
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch" || exit 1

# codeplug FILE BYTES_8998_TO_9003 (printf escapes)
codeplug() {
    codeplug_image 'codeplug filler ' >"$1"
    printf "$2" | dd of="$1" bs=1 seek=8998 conv=notrunc status=none
}
# 8998 Battery Indicator (0x1A), then the slots: Monitor (0x05), Scan On/Off
# (0x0E), Vox On/Off (0x17), Set Talkgroup (0x51), then 9003 Open Last Heard
# (0x58).
codeplug radio.rdt '\032\005\016\027\121\130'
[[ $(stat -c %s radio.rdt) == 262709 ]] || fail "the fixture is $(stat -c %s radio.rdt) bytes"

# expect WHAT EXPECTED ACTUAL
expect() {
    [[ $3 == "$2" ]] || fail "$1:
--- expected
$2
--- got
$3"
}

# show names what the radio does, in screen order.
out=$("$cli" show radio.rdt 2>&1)
expect "show" "radio.rdt
  top short     0x05  Monitor
  bottom short  0x17  Vox On/Off
  top long      0x0E  Scan On/Off
  bottom long   0x51  Set Talkgroup" "$out"
out=$("$cli" show --json radio.rdt 2>&1)
for want in '"offset": 8999, "code": 5,' '"offset": 9000, "code": 14,' \
    '"offset": 9001, "code": 23,' '"offset": 9002, "code": 81,'; do
    [[ $out == *"$want"* ]] || fail "show --json lacks $want: $out"
done

# set changes exactly the bytes it names.
cp radio.rdt set.rdt
out=$("$cli" set set.rdt --top-long 'zone +' --bottom-long 0x58 2>&1)
expect "set" "set.rdt: Codeplug Modified" "$out"
codeplug expected-set.rdt '\032\005\126\027\130\130'
cmp set.rdt expected-set.rdt || fail "set wrote other bytes than 9000 and 9002"

# export writes the four rows in screen order; apply writes them back.
out=$("$cli" export radio.rdt buttons.dat 2>&1)
expect "export" "buttons.dat: Settings Written" "$out"
expect "export's bytes" " 05 11 0e 19" "$(od -An -tx1 buttons.dat)"
codeplug blank.rdt '\032\000\000\000\000\130'
out=$("$cli" apply buttons.dat blank.rdt 2>&1)
expect "apply" "blank.rdt: Codeplug Modified" "$out"
cmp blank.rdt radio.rdt || fail "apply of an export did not give back the codeplug"

# A settings file in screen order: top short Zone - (row 31), bottom short
# "-- Don't Change! --" (row 33), top long Unassigned (row 0), bottom long
# Monitor (row 5).
printf '\037\041\000\005' >mixed.dat
cp radio.rdt mixed.rdt
out=$("$cli" apply mixed.dat mixed.rdt 2>&1)
expect "apply" "mixed.rdt: Codeplug Modified" "$out"
codeplug expected-mixed.rdt '\032\127\000\027\005\130'
cmp mixed.rdt expected-mixed.rdt || fail "apply wrote other bytes than 8999, 9000 and 9002"

[[ $status == 0 ]] && echo "ok: quorvel-cli on a codeplug laid out byte by byte"
exit $status
