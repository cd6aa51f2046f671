#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The editor without a display: it says so and exits 1, never aborting;
# --help, --help-all and --version answer all the same.
# Usage: check_no_display.sh EDITOR
editor=$1
status=0
fail() { echo "FAIL: $*"; status=1; }
run() { # expected status, then the environment and arguments
    local expected=$1; shift
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$scratch" \
        "$@" 2>"$scratch/err")
    got=$?
    err=$(<"$scratch/err")
    [[ $got == "$expected" ]] || fail "$* exited $got, not $expected: $err"
}
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
chmod 700 "$scratch"

for args in "$scratch/radio.rdt" "" "-platform xcb"; do
    run 1 "$editor" $args
    grep -q "^quorvel: no display found" <<<"$err" || fail "quorvel $args: said \"$err\""
done
run 1 env QT_QPA_PLATFORM="xcb;wayland" "$editor"
grep -q "^quorvel: no display found" <<<"$err" || fail "xcb;wayland: said \"$err\""
# A display named but not there: X display 65000 has no server.
run 1 env DISPLAY=:65000 "$editor" "$scratch/radio.rdt"
grep -q "^quorvel: the display could not be opened (DISPLAY=:65000" <<<"$err" ||
    fail "a display that is not there: said \"$err\""
grep -q "Reinstalling" <<<"$err" && fail "a display that is not there: Qt's advice was shown"

run 0 "$editor" --help-all
grep -q -- "-platform" <<<"$out" || fail "--help-all lists no Qt option: $out"
for option in --help --version; do
    run 0 "$editor" $option
    [[ -n $out ]] || fail "$option printed nothing"
done
[[ $status == 0 ]] && echo "PASS"
exit $status
