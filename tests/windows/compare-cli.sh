#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the same quorvel-cli commands with the Linux build and with the
# Windows build under Wine, each on its own copy of the same files, and
# requires the same exit statuses, the same files afterwards and the same
# JSON. Usage: compare-cli.sh LINUX_CLI WINE_RUN WINDOWS_CLI WORK_DIR
set -u
linux_cli=$1 wine_run=$2 windows_cli=$3 work=$4
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# A codeplug of 262,709 bytes in the DfuSe layout of a real one, with the
# four slot bytes at 8999..9002.
. "$(dirname "$0")/../support/codeplug.sh"
codeplug() { # name slot-bytes-as-printf-escapes
    codeplug_image 'quorvel codeplug filler' >"$1"
    printf "$2" | dd of="$1" bs=1 seek=8999 conv=notrunc status=none
}

rm -rf "$work"
mkdir -p "$work/files"
cd "$work/files" || exit 1
codeplug a.rdt '\001\002\003\004'
codeplug b.rdt '\026\040\377\130' # 0x20 and 0xFF name no function
head -c 1000 a.rdt >short.rdt
printf '\036\041\000\040' >club.dat # rows 30, 33 (don't change), 0, 32
codeplug 'Ràdio-ß-€.rdt' '\000\000\000\000'
cd "$work" || exit 1

# Each step runs in both copies; the copies carry over from step to step.
cp -r files linux
cp -r files windows
step=0
run() { # expected-status command arguments...
    expected=$1
    shift
    step=$((step + 1))
    (cd linux && "$linux_cli" "$@" >"../linux-$step.out" 2>"../linux-$step.err")
    linux_status=$?
    (cd windows && "$wine_run" "$windows_cli" "$@" >"../windows-$step.out" 2>"../windows-$step.err")
    windows_status=$?
    [ "$linux_status" = "$expected" ] || fail "$*: Linux status $linux_status, expected $expected"
    [ "$windows_status" = "$linux_status" ] ||
        fail "$*: Windows status $windows_status, Linux $linux_status"
    if ! diff -r linux windows >/dev/null; then
        fail "$*: the files differ afterwards"
        diff -r linux windows >&2
    fi
}
same_output() { # the output of the last step, line ends aside
    tr -d '\r' <"windows-$step.out" >"windows-$step.lf"
    cmp -s "linux-$step.out" "windows-$step.lf" ||
        fail "output of step $step differs: $(diff "linux-$step.out" "windows-$step.lf")"
}

run 0 show --json a.rdt
same_output
run 1 show --json a.rdt b.rdt missing.rdt
run 0 set a.rdt --top-short "Zone +" --bottom-long 0x58
run 1 apply club.dat b.rdt short.rdt a.rdt
run 0 export a.rdt out.dat
run 0 export b.rdt out.dat # over an existing file
run 0 show --json a.rdt b.rdt
same_output
run 0 set 'Ràdio-ß-€.rdt' --top-long 0x01 --bottom-short "Zone -"
run 0 show --json 'Ràdio-ß-€.rdt'
same_output
# A file only its owner may read stays so after a save over it.
chmod 600 linux/out.dat windows/out.dat
run 0 export b.rdt out.dat
for side in linux windows; do
    mode=$(stat -c %a "$side/out.dat")
    [ "$mode" = 600 ] || fail "$side: a save over a 600 file left it $mode"
done
run 1 show missing.rdt
run 2 apply

# The steps must have changed something, or there was nothing to compare.
cmp -s files/a.rdt linux/a.rdt && fail "a.rdt was never changed"
[ -f linux/out.dat ] || fail "export wrote nothing"

echo "$step steps, $failures failure(s)"
[ "$failures" = 0 ]
