#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The distribution's editor as a user meets it, under Wine with the windows
# platform on a private Xvfb with openbox:
#   check-editor-x.sh DIST WINE WINESERVER MAKECODEPLUG.EXE WORKDIR [DRAGSOURCE]
# `quorvel.exe real.rdt` shows a window titled with the file; Down then
# Ctrl+S writes the next function's code into the first slot, and nothing
# else changes (compared from Linux). Then, each with its screenshot: the
# About box, whose address reaches the browser through the shell; "On Top"
# from the system menu; the Italian switch; a save refused by a read-only
# file, which stays as it was; a codeplug dragged from a Linux program
# (DRAGSOURCE, the tests' drag source) onto the window with changes
# unsaved, which asks first and, told not to save, loads the dropped file.
# Escape ends it and the registry holds X, Y, Language (Italian) and OnTop
# (on). Then a file that is no codeplug is refused with "File not Valid!";
# a sparse codeplug with a second name, which only a rewrite in place could
# save, is refused in Italian and stays as it was; and codeplugs whose names
# and folders are accented, Cyrillic and Chinese open by `wine start /unix`
# through the .rdt association, as Explorer's double-click opens them, are
# titled with their names and save back to them. Screenshots stay in WORKDIR. Without Xvfb, openbox or xdotool it skips
# (77), and fails in CI.
set -u
dist=$1 wine=$2 wineserver=$3 maker=$4 work=$5 dragsource=${6:-}
for p in Xvfb openbox xdotool xwininfo import python3; do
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
# The first visible window whose name matches; empty after `$2` half-seconds.
wait_window() {
    for _ in $(seq "${2:-40}"); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.5
    done
    return 1
}
# Byte `$2` of file `$1`, in decimal.
byte_at() {
    python3 -c "import sys; print(open(sys.argv[1],'rb').read()[int(sys.argv[2])])" "$1" "$2"
}
# Presses Escape until the editor started as `$1` has ended: a timed notice
# holds the input for a moment.
end_editor() {
    for _ in $(seq 15); do
        xdotool key --clearmodifiers Escape
        sleep 2
        kill -0 "$1" 2>/dev/null || return 0
    done
    return 1
}
# Waits up to `$3` half-seconds for the editor's message box, keeps its
# screenshot as `$1`.png and answers it with Return; else fails with "no
# message for `$2`".
answer_message() {
    local box
    if box=$(wait_window '^quorvel$' "${3:-40}"); then
        sleep 1
        import -window root "$work/$1.png"
        xdotool windowactivate --sync "$box" 2>/dev/null
        xdotool key --clearmodifiers Return
        sleep 1
    else
        fail "no message for $2"
    fi
}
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
# A crash ends the program, as the checks expect, instead of leaving it
# behind Wine's crash dialog.
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# Windows has Tahoma, which its dialog font "MS Shell Dlg" stands for, and
# Marlett, which draws the menus' marks. Wine ships both, but Debian's Wine
# does not load them from its data folder (WINEDEBUG=+font lists only
# fontconfig's fonts), so a serif stood in: the prefix gets them where
# Windows keeps its fonts.
winefonts=$(dirname "$wine")/../../share/wine/fonts
if [ -f "$winefonts/tahoma.ttf" ]; then
    cp "$winefonts"/tahoma*.ttf "$winefonts/marlett.ttf" "$WINEPREFIX/drive_c/windows/Fonts/"
else
    echo "note: no Wine Tahoma in $winefonts (Debian package fonts-wine): another font stands in"
fi
"$wine" "$(printf 'Z:%s' "$maker")" "$(printf 'Z:%s' "$work/real.rdt")" || fail "no codeplug made"
cp "$work/real.rdt" "$work/before.rdt"
# The codeplug to drop: the same with another function (0x01) in the first slot.
python3 - "$work/real.rdt" "$work/other.rdt" <<'P'
import sys
image = bytearray(open(sys.argv[1], 'rb').read())
image[8999] = 0x01
open(sys.argv[2], 'wb').write(image)
P
head -c 1000 /dev/zero >"$work/short.rdt"

# The browser the shell starts for a web address (Wine's winebrowser runs
# xdg-open): one that notes the address.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$work/opened.txt" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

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

# The About box from the "?" menu; a double-click on its address opens it
# in the browser through the shell.
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key --clearmodifiers F10
sleep 0.5
xdotool key --clearmodifiers Right Right Return
if about=$(wait_window '^quorvel$'); then
    sleep 2
    import -window root "$work/about.png"
    eval "$(xwininfo -id "$about" | awk '/Absolute upper-left X/ {print "ax=" $4} /Absolute upper-left Y/ {print "ay=" $4} /Width/ {print "aw=" $2} /Height/ {print "ah=" $2}')"
    # The address: centred, three fifths of the way down the box.
    xdotool mousemove $((ax + aw / 2)) $((ay + ah * 3 / 5)) click --repeat 2 --delay 80 1
    for _ in $(seq 30); do [ -s "$work/opened.txt" ] && break; sleep 0.5; done
    opened=$(head -n 1 "$work/opened.txt" 2>/dev/null)
    [ "$opened" = "https://quorvel.example.org/kelvara" ] || fail "the browser was given \"$opened\""
    # OK, by a click: the address has the focus now, and takes Return.
    xdotool mousemove $((ax + aw / 2)) $((ay + ah * 82 / 100)) click 1
    sleep 2
    xdotool search --onlyvisible --name '^quorvel$' >/dev/null 2>&1 && fail "OK left the About box open"
else
    fail "no About box from the ? menu"
fi

# "On Top" from the system menu, which a right-click on the window's
# background opens: the last item.
eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print "ex=" $4} /Absolute upper-left Y/ {print "ey=" $4} /Width/ {print "ew=" $2} /Height/ {print "eh=" $2}')"
# Between the codeplug row and the first button row.
xdotool mousemove $((ex + ew / 2)) $((ey + eh * 31 / 100)) click 3
sleep 1.5
import -window root "$work/system-menu.png"
xdotool key --clearmodifiers Up Return
# A crash takes Wine's debugger a few seconds to end the program.
for _ in $(seq 16); do
    sleep 0.5
    kill -0 "$editor" 2>/dev/null || { fail "the editor ended on choosing On Top"; break; }
done

# Language, Italian: the menu's second entry.
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key --clearmodifiers alt+l
sleep 1
xdotool key --clearmodifiers Down Return
sleep 2
import -window root "$work/italian.png"

# A save refused: the file is read-only (Wine refuses the write even to
# root), the message says so and the file stays as it was.
xdotool key --clearmodifiers Down
sleep 1
chmod a-w "$work/real.rdt"
cp "$work/real.rdt" "$work/saved.rdt"
xdotool key --clearmodifiers ctrl+s
answer_message failed-save "a save to a read-only file"
cmp -s "$work/real.rdt" "$work/saved.rdt" || fail "a refused save changed the file"
chmod u+w "$work/real.rdt"
wait_window '^real\.rdt\*' 10 >/dev/null || fail "the title lost its mark of unsaved changes"

# A drag from a Linux program onto the codeplug's name, Wine turning the X
# drag into a Windows drop; the unsaved choices are asked about first.
if [ -x "$dragsource" ]; then
    QT_QPA_PLATFORM=xcb "$dragsource" "$work/other.rdt" >"$work/drag.out" 2>"$work/drag.err" &
    pids="$pids $!"
    for _ in $(seq 40); do grep -q '^ready' "$work/drag.out" && break; sleep 0.5; done
    source=$(awk '/^ready/ {print $2}' "$work/drag.out")
    eval "$(xwininfo -id "$source" | awk '/Absolute upper-left X/ {print "sx=" $4} /Absolute upper-left Y/ {print "sy=" $4}')"
    eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print "ex=" $4} /Absolute upper-left Y/ {print "ey=" $4} /Width/ {print "ew=" $2} /Height/ {print "eh=" $2}')"
    # The name field: the right column of the first row, in the template.
    tx=$((ex + ew * 7 / 10)) ty=$((ey + eh * 21 / 100))
    xdotool mousemove $((sx + 80)) $((sy + 50))
    sleep 0.3
    xdotool mousedown 1
    for i in $(seq 1 20); do
        xdotool mousemove $((sx + 80 + (tx - sx - 80) * i / 20)) $((sy + 50 + (ty - sy - 50) * i / 20))
        sleep 0.05
    done
    xdotool mousemove $((tx + 5)) "$ty"
    sleep 0.5
    xdotool mousemove "$tx" "$ty"
    sleep 0.5
    xdotool mouseup 1
    for _ in $(seq 40); do grep -q '^finished' "$work/drag.out" && break; sleep 0.5; done
    grep -q '^finished 1' "$work/drag.out" ||
        fail "the drop was not taken, or not finished before the question: $(tr '\n' ' ' <"$work/drag.out")"
    if question=$(wait_window '^quorvel$'); then
        sleep 1
        import -window root "$work/unsaved-question.png"
        xdotool windowactivate --sync "$question" 2>/dev/null
        # "&Non salvare"
        xdotool key --clearmodifiers alt+n
        wait_window '^other\.rdt' >/dev/null || fail "the dropped codeplug was not loaded"
        sleep 1
        import -window root "$work/dropped.png"
    else
        fail "no question about the unsaved choices before the drop"
    fi
    cmp -s "$work/real.rdt" "$work/saved.rdt" || fail "discarded choices were written"
else
    echo "SKIP: the drag (no drag source program${dragsource:+ at $dragsource})"
    [ -n "${CI:-}" ] && fail "the drag was not tried"
fi

end_editor "$editor" || fail "Escape did not end the editor"
settings=$("$wine" reg query 'HKCU\Software\Olmivar\quorvel\Settings' 2>&1 | tr -d '\r')
for value in X Y Language OnTop; do
    printf '%s\n' "$settings" | grep -q "^ *$value *REG_DWORD" || fail "no $value under the key: $settings"
done
printf '%s\n' "$settings" | grep -q "^ *Language *REG_DWORD *0x1$" || fail "Italian was not kept: $settings"
printf '%s\n' "$settings" | grep -q "^ *OnTop *REG_DWORD *0x1$" || fail "On Top was not kept: $settings"

# A file too short for a codeplug.
(cd "$dist" && exec "$wine" ./quorvel.exe "$(printf 'Z:%s' "$work/short.rdt" | tr / '\\')") >"$work/editor-short.log" 2>&1 &
editor=$!
answer_message not-codeplug "a file that is no codeplug" 120
end_editor "$editor" || fail "Escape did not end the editor after the refused file"

# A save only a rewrite in place could do: the codeplug has a second name,
# and a hole (a block of zeros the file system does not store), so a
# rewrite could run out of disk space half-way. Only the Windows file
# access refuses it (on Linux the blocks are reserved first); the words
# are Italian, the language the registry now holds.
python3 - "$work/real.rdt" "$work/holed.rdt" <<'P'
import sys
image = bytearray(open(sys.argv[1], 'rb').read())
image[65536:131072] = bytes(65536)
open(sys.argv[2], 'wb').write(image)
P
cp --sparse=always "$work/holed.rdt" "$work/sparse.rdt"
ln "$work/sparse.rdt" "$work/sparse-twin.rdt"
cp "$work/sparse.rdt" "$work/sparse-before.rdt"
allocated=$(stat -c %b "$work/sparse.rdt")
if [ $((allocated * 512)) -ge 262709 ]; then
    echo "SKIP: the refusal of a sparse codeplug (this file system stores no holes)"
else
    (cd "$dist" && exec "$wine" ./quorvel.exe "$(printf 'Z:%s' "$work/sparse.rdt" | tr / '\\')") >"$work/editor-sparse.log" 2>&1 &
    editor=$!
    if sparse=$(wait_window '^sparse\.rdt' 120); then
        sleep 1
        xdotool windowactivate --sync "$sparse" 2>/dev/null
        xdotool key --clearmodifiers Down
        sleep 1
        xdotool key --clearmodifiers ctrl+s
        answer_message refused-in-place "a save refused in place"
        cmp -s "$work/sparse.rdt" "$work/sparse-before.rdt" || fail "a save refused in place changed the file"
        # Back to the file's own choice: nothing is left to ask about.
        xdotool windowactivate --sync "$sparse" 2>/dev/null
        xdotool key --clearmodifiers Up
        sleep 1
        end_editor "$editor" || fail "Escape did not end the editor after the refusal in place"
    else
        fail "no window titled sparse.rdt"
    fi
fi

# Explorer's double-click: the association's command line, which the
# system gives the program in UTF-16. Codeplugs named and kept in folders
# in three scripts, each opened with `wine start /unix`, as Explorer starts
# it, titled with its name, and saved back to it by Ctrl+S.
dist_win=$(printf 'Z:%s' "$(cd "$dist" && pwd)/quorvel.exe" | tr / '\\' | sed 's/\\/\\\\/g')
cat >"$work/association.reg" <<R
REGEDIT4

[HKEY_CLASSES_ROOT\.rdt]
@="Quorvel.Codeplug.Test"

[HKEY_CLASSES_ROOT\Quorvel.Codeplug.Test\shell\open\command]
@="\"$dist_win\" \"%1\""
R
"$wine" regedit /S "$(printf 'Z:%s' "$work/association.reg" | tr / '\\')" >/dev/null 2>&1
n=0
for name in "café/café.rdt" "Радио 1/Радио 1.rdt" "电台/电台 2.rdt"; do
    n=$((n + 1))
    mkdir -p "$work/$(dirname "$name")"
    cp "$work/before.rdt" "$work/$name"
    base=$(basename "$name")
    (cd "$work" && exec "$wine" start /wait /unix "$work/$name") >"$work/editor-start.log" 2>&1 &
    editor=$!
    window=""
    for _ in $(seq 120); do
        for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
            title=$(xdotool getwindowname "$w" 2>/dev/null)
            case $title in
            "$base - "* | quorvel | Error) window=$w; break ;;
            esac
        done
        [ -n "$window" ] && break
        sleep 0.5
    done
    shot="$work/started-$n.png"
    if [ -z "$window" ]; then
        fail "$name: no window from wine start"
        continue
    fi
    sleep 2
    import -window root "$shot"
    title=$(xdotool getwindowname "$window")
    if [ "$title" = quorvel ] || [ "$title" = Error ]; then
        fail "$name: a message instead of the codeplug (see $shot)"
        xdotool windowactivate --sync "$window" 2>/dev/null
        xdotool key --clearmodifiers Return
        end_editor "$editor"
        continue
    fi
    echo "$name: titled \"$title\", $shot"
    xdotool windowactivate --sync "$window" 2>/dev/null
    xdotool key --clearmodifiers Down
    sleep 1
    xdotool key --clearmodifiers ctrl+s
    written=""
    for _ in $(seq 40); do
        written=$(byte_at "$work/$name" 8999)
        [ "$written" = 6 ] && break
        sleep 0.5
    done
    [ "$written" = 6 ] || fail "$name: the first slot holds $written after Ctrl+S, not 6"
    end_editor "$editor" || fail "$name: Escape did not end the editor"
done
exit $failed
