#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The distribution's editor as a user meets it, under Wine with the windows
# platform on a private Xvfb with openbox:
#   check-editor-x.sh DIST WINE WINESERVER MAKECODEPLUG.EXE WORKDIR
# `quorvel.exe real.rdt` shows a window titled with the file; Down then
# Ctrl+S writes the next function's code into the first slot, and nothing
# else changes (compared from Linux); Escape ends it and the registry holds
# X, Y, Language and OnTop. Screenshots stay in WORKDIR. Without Xvfb,
# openbox or xdotool it skips (77), and fails in CI.
set -u
dist=$1 wine=$2 wineserver=$3 maker=$4 work=$5
for p in Xvfb openbox xdotool import python3; do
    if ! command -v "$p" >/dev/null; then
        echo "SKIP: $p is not installed"
        [ -n "${CI:-}" ] && exit 1
        exit 77
    fi
done
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export LC_ALL=C.UTF-8
failed=0
fail() { printf "FAIL: %s\n" "$*"; failed=1; }
pids=""
finish() {
    "$wineserver" -k 2>/dev/null
    for p in $pids; do kill "$p" 2>/dev/null; done
}
trap finish EXIT

exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids="$pids $!"
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids="$pids $!"

"$wine" wineboot -i </dev/null >/dev/null 2>&1
"$wine" "$(printf 'Z:%s' "$maker")" "$(printf 'Z:%s' "$work/real.rdt")" || fail "no codeplug made"
cp "$work/real.rdt" "$work/before.rdt"

(cd "$dist" && exec "$wine" ./quorvel.exe "$(printf 'Z:%s' "$work/real.rdt" | tr / '\\')") >"$work/editor.log" 2>&1 &
editor=$!
window=""
for _ in $(seq 120); do
    window=$(xdotool search --onlyvisible --name '^real\.rdt' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.5
done
if [ -z "$window" ]; then
    fail "no window titled real.rdt"
    import -window root "$work/no-window.png"
    exit 1
fi
sleep 2
import -window root "$work/loaded.png"
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key --clearmodifiers Down
sleep 1
xdotool key --clearmodifiers ctrl+s
# The first slot (offset 8999) goes from 05 to the next row's code, 06.
written=""
for _ in $(seq 40); do
    written=$(python3 -c "import sys; print(open(sys.argv[1],'rb').read()[8999])" "$work/real.rdt")
    [ "$written" = 6 ] && break
    sleep 0.5
done
[ "$written" = 6 ] || fail "the first slot holds $written, not 6"
python3 - "$work/before.rdt" "$work/real.rdt" <<'P' || fail "bytes other than the first slot changed"
import sys
a, b = (open(p, 'rb').read() for p in sys.argv[1:3])
sys.exit(0 if len(a) == len(b) == 262709 and a[:8999] == b[:8999] and a[9000:] == b[9000:] else 1)
P
import -window root "$work/saved.png"
# The timed notice "Codeplug Written" holds the input for a moment: Escape
# again until the editor has ended.
for _ in $(seq 15); do
    xdotool key --clearmodifiers Escape
    sleep 2
    kill -0 "$editor" 2>/dev/null || break
done
kill -0 "$editor" 2>/dev/null && fail "Escape did not end the editor"
settings=$("$wine" reg query 'HKCU\Software\Olmivar\quorvel\Settings' 2>&1 | tr -d '\r')
for value in X Y Language OnTop; do
    printf '%s\n' "$settings" | grep -q "^ *$value *REG_DWORD" || fail "no $value under the key: $settings"
done
exit $failed
