#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The distribution's editor as a user meets it, under Wine with the windows
# platform on a private Xvfb with openbox:
#   check-editor-x.sh DIST WINE WINESERVER MAKECODEPLUG.EXE WORKDIR [DRAGSOURCE]
# `quorvel.exe real.rdt` shows a window titled with the file; Down then
# Ctrl+S writes the next function's code into the first slot, and nothing
# else changes (compared from Linux). The buttons settings are applied from
# the File menu to several codeplugs chosen at once in Wine's file dialog
# (quoted names typed in its name field), one of them no codeplug, which
# is asked about and patched on Yes; the summary follows, and each file's
# bytes are compared. Then, each with its screenshot: the About box, whose address reaches the browser through the shell; "On Top"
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
# titled with their names and save back to them. Each step waits for what
# it stands for (a window, a title, a file's bytes, the process's end, the
# screen settled before each screenshot), never for a fixed time.
# Screenshots stay in WORKDIR. Without Xvfb, openbox, xdotool or the X
# utilities it skips (77), and fails in CI.
set -u
dist=$1 wine=$2 wineserver=$3 maker=$4 work=$5 dragsource=${6:-}
for p in Xvfb openbox xdotool xwininfo xprop import md5sum stdbuf python3; do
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
# Every step waits for what it stands for, polled at short steps, and fails
# by name after a generous time: on a loaded machine Wine can take many
# seconds over what takes it a fraction of one on an idle one.
#
# Runs `$3...` until it succeeds; after `$1` seconds fails, saying it waited
# for `$2`, and returns 1.
wait_until() {
    local limit=$1 what=$2 deadline
    shift 2
    deadline=$(($(date +%s) + limit))
    until "$@"; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            fail "waited $limit s in vain for $what"
            return 1
        fi
        sleep 0.1
    done
}
# The visible windows xdotool finds by `$@`, one a line, in `windows`; false
# when the search failed: a window that goes away while xdotool walks the
# tree ends it with an X error, and an empty answer then means nothing.
list_windows() {
    windows=$(xdotool search --onlyvisible "$@" 2>"$work/search.err")
    ! [ -s "$work/search.err" ]
}
# The first visible window whose name matches `$1`, in `found`.
window_named() {
    list_windows --name "$1" && found=$(printf '%s\n' "$windows" | head -n 1) && [ -n "$found" ]
}
no_window_named() { list_windows --name "$1" && [ -z "$windows" ]; }
# Waits up to `$2` seconds (60) for a visible window named `$1` and leaves
# its id in `found`; `$3` names it in the failure.
wait_window() {
    wait_until "${2:-60}" "${3:-a window named $1}" window_named "$1"
}
wait_gone() {
    wait_until "${2:-60}" "${3:-the window named $1 to close}" no_window_named "$1"
}
ended() { ! kill -0 "$1" 2>/dev/null; }
# The name of window `$1` starts with `$2`.
titled() {
    case $(xdotool getwindowname "$1" 2>/dev/null) in
    "$2"*) return 0 ;;
    esac
    return 1
}
# Byte `$2` of file `$1`, in decimal.
byte_at() {
    python3 -c "import sys; print(open(sys.argv[1],'rb').read()[int(sys.argv[2])])" "$1" "$2"
}
byte_is() { [ "$(byte_at "$1" "$2" 2>/dev/null)" = "$3" ]; }
# The editor's boxes, its timed notice and its menus are all named as the
# program (Qt names a window without a title so).
BOX='^quorvel$'
# The timed notice that follows a load or a write takes the keys for the
# second it is up, so the next key waits until it has come and gone. A
# poll of the windows can miss a second on a busy machine; the window
# manager's list of the windows it manages, which xprop notes at each
# change (clients.log), cannot. `mark` notes where in that list's history
# the action that shows the notice starts.
mark() { mark=$(wc -l <"$work/clients.log"); }
# A window has come under the window manager since the mark, and gone.
came_and_went() {
    python3 - "$work/clients.log" "$mark" <<'P'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
start = int(sys.argv[2])
def ids(line):
    return set(re.findall(r"0x[0-9a-f]+", line))
before = ids(lines[start - 1]) if start > 0 else set()
seen = set().union(*(ids(line) for line in lines[start:]))
now = ids(lines[-1]) if lines else set()
sys.exit(0 if seen - before - now else 1)
P
}
wait_notice() {
    wait_until 60 "the notice after $1 to come and go" came_and_went &&
        wait_gone "$BOX" 60 "the boxes to close after $1"
}
# Menus, Qt's and the system's, are popups that Wine maps past the window
# manager (override redirect); boxes and notices are managed. The first
# visible window of the program's found by `$2`... whose state is `$1`: its
# id in `found`. 1 when there is none, 2 when the search failed.
program_window() {
    local w state=$1
    shift
    list_windows "$@" || return 2
    for w in $windows; do
        if xwininfo -id "$w" 2>/dev/null | grep -q "Override Redirect State: $state"; then
            found=$w
            return 0
        fi
    done
    return 1
}
menu_up() { program_window yes --class '^quorvel\.exe$'; }
no_menu_up() {
    menu_up
    [ $? = 1 ]
}
box_up() { program_window no --name "$BOX"; }
wait_menu() { wait_until 60 "$1" menu_up; }
wait_no_menu() { wait_until 60 "$1" no_menu_up; }
wait_box() { wait_until 60 "$1" box_up; }
# Wine says so of a window kept on top (WS_EX_TOPMOST).
on_top() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_ABOVE; }
# The drag source has told of more answers (XdndStatus) than `$1`.
answered_after() { [ "$(grep -c '^status' "$work/drag.out")" -gt "$1" ]; }
# The window `wine start` opened: the codeplug's, titled with `$1`, or a
# message.
started_window() {
    local w
    list_windows --name '.' || return 1
    # Its title names the file before the notice of the load shows.
    for w in $windows; do
        titled "$w" "$1" && found=$w && return 0
    done
    for w in $windows; do
        case $(xdotool getwindowname "$w" 2>/dev/null) in
        quorvel | Error) found=$w && return 0 ;;
        esac
    done
    return 1
}
screen_hash() { import -window root ppm:- 2>/dev/null | md5sum; }
screen_differs() { [ "$(screen_hash)" != "$1" ]; }
# Keeps the screen as `$1`.png once it has settled: three captures of the
# root window in a row alike. A window still being drawn, or a box still
# being laid out, changes them.
shot() {
    local last="" now same=0 deadline
    deadline=$(($(date +%s) + 60))
    while :; do
        import -window root -define png:exclude-chunk=date,time "$work/$1.png" 2>/dev/null
        now=$(md5sum <"$work/$1.png")
        if [ "$now" = "$last" ]; then
            same=$((same + 1))
            [ "$same" -ge 2 ] && return 0
        else
            same=0
        fi
        last=$now
        if [ "$(date +%s)" -ge "$deadline" ]; then
            fail "the screen did not settle for $1.png"
            return 1
        fi
    done
}
# Ends the editor started as `$1` with Escape once none of its boxes or
# notices is up (they would take the key), and waits for it to end.
end_editor() {
    wait_gone "$BOX" 60 "the editor's boxes to close before Escape" || return 1
    xdotool key --clearmodifiers Escape
    wait_until 60 "the editor to end after Escape" ended "$1"
}
# Waits up to `$3` seconds (60) for a box of the editor's, keeps its
# screenshot as `$1`.png and answers it with the key `$4` (Return); else
# fails, saying it waited for the message for `$2`.
answer_message() {
    local box
    wait_until "${3:-60}" "the message for $2" box_up || return 1
    shot "$1"
    # The box answered is the one in the screenshot, should another of the
    # program's (a progress dialog) have been the first to show.
    if ! box_up; then
        fail "the message for $2 closed before it was answered"
        return 1
    fi
    box=$found
    xdotool windowactivate --sync "$box" 2>/dev/null
    xdotool key --clearmodifiers "${4:-Return}"
    wait_until 60 "the message for $2 to close" no_window_with_id "$box"
}
# In the window `$1` on codeplug `$2`, titled `$3`: Down in the first
# selector, then Ctrl+S. The title gains its mark of changes, the first slot
# (offset 8999) goes from 05 to the next row's code, 06, the mark goes and
# the notice of the save comes and goes.
down_and_save() {
    xdotool windowactivate --sync "$1" 2>/dev/null
    xdotool key --clearmodifiers Down
    wait_until 30 "$3: the title to mark the change of Down" titled "$1" "$3* - "
    mark
    xdotool key --clearmodifiers ctrl+s
    wait_until 30 "$3: the first slot to hold 6 after Ctrl+S" byte_is "$2" 8999 6
    wait_until 30 "$3: the title to lose its mark after Ctrl+S" titled "$1" "$3 - "
    wait_notice "the save of $3"
}
no_window_with_id() { list_windows --name "$BOX" && ! printf '%s\n' "$windows" | grep -qx "$1"; }
pids=""
finish() {
    "$wineserver" -k 2>/dev/null
    for p in $pids; do kill "$p" 2>/dev/null; done
}
trap finish EXIT

exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids="$pids $!"
display_told() { [ -s "$work/display" ]; }
wait_until 30 "Xvfb to give its display" display_told || exit 1
export DISPLAY=":$(cat "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids="$pids $!"
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until 30 "openbox to take the screen" wm_up || exit 1
stdbuf -oL xprop -root -spy _NET_CLIENT_LIST >"$work/clients.log" 2>&1 &
pids="$pids $!"

"$wine" wineboot -i </dev/null >/dev/null 2>&1
# A crash ends the program, as the checks expect, instead of leaving it
# behind Wine's crash dialog.
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# A caret that does not blink (the user's setting on Windows, "-1"), so
# that a screen with a name field settles for its screenshot.
"$wine" reg add 'HKCU\Control Panel\Desktop' /v CursorBlinkRate /t REG_SZ /d -1 /f >/dev/null 2>&1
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

mark
(cd "$dist" && exec "$wine" ./quorvel.exe "$(printf 'Z:%s' "$work/real.rdt" | tr / '\\')") >"$work/editor.log" 2>&1 &
editor=$!
if ! wait_window '^real\.rdt' 90 "a window titled real.rdt"; then
    import -window root "$work/no-window.png"
    exit 1
fi
window=$found
# The title says "real.rdt - ..." once the file is loaded, unchanged; a
# star after the name marks changes not saved.
CLEAN='real.rdt - ' MARKED='real.rdt* - '
titled "$window" "$CLEAN" || fail "the title is \"$(xdotool getwindowname "$window")\""
wait_notice "the load"
shot loaded
down_and_save "$window" "$work/real.rdt" real.rdt
python3 - "$work/before.rdt" "$work/real.rdt" <<'P' || fail "bytes other than the first slot changed"
import sys
a, b = (open(p, 'rb').read() for p in sys.argv[1:3])
sys.exit(0 if len(a) == len(b) == 262709 and a[:8999] == b[:8999] and a[9000:] == b[9000:] else 1)
P
shot saved

# The buttons settings applied to several codeplugs at once, from the File
# menu by the keyboard, chosen in the system's file dialog (Wine's) by its
# multiple selection: quoted names typed in its name field. One of them
# lacks the codeplug prefix: it is asked about once, after the others, and
# Yes patches it too; then the summary, and the notice. Each file is then
# compared from Linux: its four slot bytes hold the editor's choices (the
# codeplug's, just saved) and nothing else changed.
mkdir -p "$work/batch"
python3 - "$work/before.rdt" "$work/batch" <<'P'
import sys
image = open(sys.argv[1], 'rb').read()
for name, codes, codeplug in (("alpha.rdt", (0x01, 0x02, 0x03, 0x04), True),
                              ("beta.rdt", (0x0E, 0x15, 0x16, 0x17), True),
                              ("gamma delta.rdt", (0x50, 0x51, 0x52, 0x53), True),
                              ("download.rdt", (0x18, 0x19, 0x1A, 0x1E), False)):
    file = bytearray(image)
    file[8999:9003] = bytes(codes)
    if not codeplug:
        file[0:17] = bytes(17)  # no "DfuSe" at 0, no "Target" at 11
    open(f"{sys.argv[2]}/{name}", "wb").write(file)
P
cp -r "$work/batch" "$work/batch-before"
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key --clearmodifiers alt+f
wait_menu "the File menu"
# Load, Save, Save as, then (past a separator) Apply.
xdotool key --clearmodifiers Down Down Down Return
if wait_window '^Apply$' 60 "the apply chooser, titled Apply"; then
    chooser=$found
    xdotool windowactivate --sync "$chooser" 2>/dev/null
    # The name field has the keys: the batch's folder by its name, which
    # the chooser goes into, then the files' names, each quoted. (Ctrl+A
    # in the list does not select the files in Wine 8's chooser.)
    xdotool key --clearmodifiers Home shift+End
    xdotool type --delay 20 batch
    xdotool key --clearmodifiers Return Home shift+End
    xdotool type --delay 20 '"alpha.rdt" "beta.rdt" "gamma delta.rdt" "download.rdt"'
    shot batch-chooser
    xdotool key --clearmodifiers Return
    wait_until 60 "the apply chooser to close" no_window_with_id "$chooser"
    answer_message batch-question "the question about the file that is no codeplug" 60 alt+y
    mark
    answer_message batch-summary "the summary of the batch"
    wait_notice "the batch"
fi
python3 - "$work/batch-before" "$work/batch" "$work/real.rdt" <<'P' || fail "the batch did not patch the files as chosen"
import os, sys
before, after, editor = sys.argv[1:4]
choices = open(editor, "rb").read()[8999:9003]
ok = True
for name in sorted(os.listdir(before)):
    a = open(os.path.join(before, name), "rb").read()
    b = open(os.path.join(after, name), "rb").read()
    if len(b) != 262709 or b[8999:9003] != choices or b[:8999] != a[:8999] or b[9003:] != a[9003:]:
        print(f"{name}: slots {b[8999:9003].hex(' ')}, not {choices.hex(' ')}, or other bytes changed")
        ok = False
sys.exit(0 if ok else 1)
P

# The About box from the "?" menu: F10 opens the File menu, the arrows go
# on to "?", whose first item is the box; a double-click on its address
# opens it in the browser through the shell.
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key --clearmodifiers F10
wait_menu "F10's File menu"
xdotool key --clearmodifiers Right Right Return
if wait_box "the About box from the ? menu"; then
    about=$found
    shot about
    eval "$(xwininfo -id "$about" | awk '/Absolute upper-left X/ {print "ax=" $4} /Absolute upper-left Y/ {print "ay=" $4} /Width/ {print "aw=" $2} /Height/ {print "ah=" $2}')"
    # The address: centred, three fifths of the way down the box.
    xdotool mousemove $((ax + aw / 2)) $((ay + ah * 3 / 5)) click --repeat 2 --delay 80 1
    wait_until 30 "the browser to be given the address" test -s "$work/opened.txt"
    opened=$(head -n 1 "$work/opened.txt" 2>/dev/null)
    [ "$opened" = "https://quorvel.example.org/kelvara" ] || fail "the browser was given \"$opened\""
    # OK, by a click: the address has the focus now, and takes Return.
    xdotool mousemove $((ax + aw / 2)) $((ay + ah * 82 / 100)) click 1
    wait_until 30 "OK to close the About box" no_window_with_id "$about"
fi

# "On Top" from the system menu, which a right-click on the window's
# background opens: the last item. Wine tells the window manager that the
# window stays above the others.
eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print "ex=" $4} /Absolute upper-left Y/ {print "ey=" $4} /Width/ {print "ew=" $2} /Height/ {print "eh=" $2}')"
# Between the codeplug row and the first button row.
xdotool mousemove $((ex + ew / 2)) $((ey + eh * 31 / 100)) click 3
wait_menu "the system menu from a right-click" && shot system-menu
xdotool key --clearmodifiers Up Return
if ! wait_until 30 "the window to be kept above the others after On Top" on_top "$window"; then
    ended "$editor" && fail "the editor ended on choosing On Top"
fi
wait_no_menu "the system menu to close"

# Language, Italian: the menu's second entry. Its words replace the
# window's English ones.
before=$(screen_hash)
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key --clearmodifiers alt+l
wait_menu "the Language menu"
xdotool key --clearmodifiers Down Return
wait_no_menu "the Language menu to close"
wait_until 30 "the window to change its words" screen_differs "$before"
shot italian

# A save refused: the file is read-only (Wine refuses the write even to
# root), the message says so and the file stays as it was.
xdotool key --clearmodifiers Down
wait_until 30 "the title to mark the change of Down" titled "$window" "$MARKED"
chmod a-w "$work/real.rdt"
cp "$work/real.rdt" "$work/saved.rdt"
xdotool key --clearmodifiers ctrl+s
answer_message failed-save "a save to a read-only file"
cmp -s "$work/real.rdt" "$work/saved.rdt" || fail "a refused save changed the file"
chmod u+w "$work/real.rdt"
titled "$window" "$MARKED" || fail "the title lost its mark of unsaved changes"

# A drag from a Linux program onto the codeplug's name, Wine turning the X
# drag into a Windows drop; the unsaved choices are asked about first.
if [ -x "$dragsource" ]; then
    QT_QPA_PLATFORM=xcb "$dragsource" "$work/other.rdt" >"$work/drag.out" 2>"$work/drag.err" &
    pids="$pids $!"
    wait_until 60 "the drag source to be ready" grep -q '^ready' "$work/drag.out"
    source=$(awk '/^ready/ {print $2}' "$work/drag.out")
    eval "$(xwininfo -id "$source" | awk '/Absolute upper-left X/ {print "sx=" $4} /Absolute upper-left Y/ {print "sy=" $4}')"
    eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print "ex=" $4} /Absolute upper-left Y/ {print "ey=" $4} /Width/ {print "ew=" $2} /Height/ {print "eh=" $2}')"
    # The name field: the right column of the first row, in the template.
    tx=$((ex + ew * 7 / 10)) ty=$((ey + eh * 21 / 100))
    xdotool mousemove $((sx + 80)) $((sy + 50)) mousedown 1
    wait_until 30 "the drag to start" grep -q '^started' "$work/drag.out"
    # Over the editor each position is answered (XdndStatus) before the
    # next move, so that it sees every point of the way; the last is a
    # small step onto the field.
    for i in $(seq 1 21); do
        if [ "$i" -le 20 ]; then
            px=$((sx + 80 + (tx + 5 - sx - 80) * i / 20)) py=$((sy + 50 + (ty - sy - 50) * i / 20))
        else
            px=$tx py=$ty
        fi
        answered=$(grep -c '^status' "$work/drag.out")
        xdotool mousemove "$px" "$py"
        if [ "$px" -ge "$ex" ] && [ "$px" -lt $((ex + ew)) ] && [ "$py" -ge "$ey" ] && [ "$py" -lt $((ey + eh)) ]; then
            wait_until 30 "the editor's answer to the drag at $px,$py" answered_after "$answered"
        fi
    done
    tail -n 1 "$work/drag.out" | grep -q '^status 1' || fail "the editor did not accept the drag over the name field"
    xdotool mouseup 1
    wait_until 60 "the drop to be finished" grep -q '^finished' "$work/drag.out"
    grep -q '^finished 1' "$work/drag.out" ||
        fail "the drop was not taken, or not finished before the question: $(tr '\n' ' ' <"$work/drag.out")"
    if wait_box "the question about the unsaved choices before the drop"; then
        question=$found
        shot unsaved-question
        xdotool windowactivate --sync "$question" 2>/dev/null
        # "&Non salvare"
        mark
        xdotool key --clearmodifiers alt+n
        if wait_until 60 "the dropped codeplug to be loaded" titled "$window" "other.rdt - "; then
            wait_notice "the dropped codeplug's load"
            shot dropped
        fi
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
    mark
    (cd "$dist" && exec "$wine" ./quorvel.exe "$(printf 'Z:%s' "$work/sparse.rdt" | tr / '\\')") >"$work/editor-sparse.log" 2>&1 &
    editor=$!
    if wait_window '^sparse\.rdt' 90 "a window titled sparse.rdt"; then
        sparse=$found
        wait_notice "the load of sparse.rdt"
        xdotool windowactivate --sync "$sparse" 2>/dev/null
        xdotool key --clearmodifiers Down
        wait_until 30 "the title to mark the change of Down" titled "$sparse" "sparse.rdt* - "
        xdotool key --clearmodifiers ctrl+s
        answer_message refused-in-place "a save refused in place"
        cmp -s "$work/sparse.rdt" "$work/sparse-before.rdt" || fail "a save refused in place changed the file"
        # Back to the file's own choice: nothing is left to ask about.
        xdotool windowactivate --sync "$sparse" 2>/dev/null
        xdotool key --clearmodifiers Up
        wait_until 30 "the title to lose its mark after Up" titled "$sparse" "sparse.rdt - "
        end_editor "$editor" || fail "Escape did not end the editor after the refusal in place"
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
    mark
    (cd "$work" && exec "$wine" start /wait /unix "$work/$name") >"$work/editor-start.log" 2>&1 &
    editor=$!
    if ! wait_until 90 "$name: a window from wine start" started_window "$base - "; then
        continue
    fi
    window=$found
    title=$(xdotool getwindowname "$window")
    if [ "$title" = quorvel ] || [ "$title" = Error ]; then
        shot "started-$n"
        fail "$name: a message instead of the codeplug (see $work/started-$n.png)"
        xdotool windowactivate --sync "$window" 2>/dev/null
        xdotool key --clearmodifiers Return
        wait_until 60 "$name: the message to close" no_window_with_id "$window"
        end_editor "$editor"
        continue
    fi
    wait_notice "the load of $name"
    shot "started-$n"
    echo "$name: titled \"$title\", $work/started-$n.png"
    down_and_save "$window" "$work/$name" "$base"
    end_editor "$editor" || fail "$name: Escape did not end the editor"
done
exit $failed
