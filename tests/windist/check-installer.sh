#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The installer under Wine, silently, as a club's administrator runs it:
#   check-installer.sh SETUP.EXE WINE-RUN WINEPREFIX DIST VERSION WORKDIR
# /S installs per machine (Wine's user is an administrator) into Program
# Files, and /S /CurrentUser per user into the user's local programs
# folder. Each time the programs start from there, the Start menu has its
# entry, Apps and Features its own; the uninstaller's /S removes all of it,
# and nothing of the other mode is touched.
# .rdt files that another program (the radio's own software) already opens
# keep opening with it: the editor only joins their Open with list, and the
# uninstaller gives the key back as it found it. Where nothing opens them,
# the editor becomes their default, until it is uninstalled.
# Upgrades: installers of an earlier version (DIST with one more DLL) and of
# a later one are made from DIST in WORKDIR; the earlier one's files go when
# this one is installed over it; this one over the later one is refused
# with exit code 1638 unless /AllowDowngrade.
set -u
setup=$1 winerun=$2 prefix=$3 dist=$4 version=$5 work=$6
src=$(cd "$(dirname "$0")/../.." && pwd)
export QUORVEL_WINE_BARE=1
failed=0
fail() { printf "FAIL: %s\n" "$*"; failed=1; }
# The registry as Wine saved it when its server ended (wait_wine): HKLM in
# system.reg, HKCU in user.reg; a wine process a look-up would take seconds.
# reg_get ROOT\KEY [NAME]: prints the value (the default without NAME;
# REG_NONE as "REG_NONE", a DWORD as a number); fails if there is none.
# has_key ROOT\KEY: the key or one under it is there.
reg_awk() {
    path=$1
    case "$path" in
    HKLM\\*) file=$prefix/system.reg ;;
    HKCU\\*) file=$prefix/user.reg ;;
    *) fail "reg: $path"; return 2 ;;
    esac
    awk -v key="${path#*\\}" -v name="${3-}" -v what="$2" '
        function unescape(t) { gsub(/\\\\/, "\001", t); gsub(/\\"/, "\"", t); gsub(/\001/, "\\", t); return t }
        BEGIN { want = tolower(key) }
        /^\[/ {
            k = $0; sub(/^\[/, "", k); sub(/\]( [0-9]+)?$/, "", k); k = tolower(unescape(k))
            inkey = (k == want)
            if (inkey || index(k, want "\\") == 1) seen = 1
            next
        }
        !inkey || what != "value" { next }
        {
            if (substr($0, 1, 2) == "@=") { n = ""; v = substr($0, 3) }
            else if (match($0, /^"([^"\\]|\\.)*"=/)) {
                n = unescape(substr($0, 2, RLENGTH - 3)); v = substr($0, RLENGTH + 1)
            } else next
            if (tolower(n) != tolower(name)) next
            if (v ~ /^"/) { v = unescape(substr(v, 2, length(v) - 2)) }
            else if (v ~ /^dword:/) { v = "0x" substr(v, 7) }
            else if (v ~ /^hex\(0\):/) { v = "REG_NONE" }
            print v; found = 1; exit
        }
        END { exit !(what == "key" ? seen : found) }' "$file"
}
reg_get() {
    v=$(reg_awk "$1" value "${2-}") || return 1
    case "$v" in 0x*) echo $((v)) ;; *) printf "%s\n" "$v" ;; esac
}
has_key() { reg_awk "$1" key >/dev/null; }
# The registry as a listing, for a failure's message.
query() { "$winerun" reg query "$@" 2>/dev/null | tr -d '\r'; }
reg_default() { reg_get "$1"; }
reg_value() { reg_get "$1" "$2"; }
# reg_batch ARGS...: reg.exe's commands as a user or another program's
# installer runs them, "&" between them, in one cmd (one Wine start), then
# saved. One word an argument: Wine quotes those with spaces for cmd.
reg_batch() {
    (cd / && "$winerun" cmd /c reg "$@" >/dev/null 2>&1)
    wait_wine
}
# Until every program of the prefix has ended.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
wait_wine() { WINEPREFIX=$prefix "$wineserver" -w; }
user=$(cd / && "$winerun" cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
[ -n "$user" ] || fail "no Windows user name"

machine_win='C:\Program Files\Quorvel'
machine_dir="$prefix/drive_c/Program Files/Quorvel"
machine_link="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvel.lnk"
user_win="C:\\users\\$user\\AppData\\Local\\Programs\\Quorvel"
user_dir="$prefix/drive_c/users/$user/AppData/Local/Programs/Quorvel"
user_link="$prefix/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quorvel.lnk"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel'
rdt='Software\Classes\.rdt'

# mode_vars ""|/CurrentUser: the folder, link and root of that mode.
mode_vars() {
    if [ "$1" = /CurrentUser ]; then
        win=$user_win dir=$user_dir link=$user_link root=HKCU name="Quorvel (per user)"
    else
        win=$machine_win dir=$machine_dir link=$machine_link root=HKLM name=Quorvel
    fi
}

# run_setup SETUP ARGS...: its exit code in $rc, all of it (Wine hands the
# shell only its low byte), through cmd.
run_setup() {
    s=$(printf 'Z:%s' "$1" | tr / '\\')
    shift
    rc=$(cd / && "$winerun" cmd /v:on /c "start /wait $s /S $* & echo exit=!errorlevel!" 2>/dev/null |
        tr -d '\r' | sed -n 's/^exit=//p')
    wait_wine
}

# install MODE [start]: installed, as that mode's files, entries and keys
# show it; "start" starts both programs from there too.
install_mode() {
    mode_vars "$1"
    run_setup "$setup" $1
    [ $rc -eq 0 ] || fail "$1: the installer failed ($rc)"
    for f in quorvel.exe quorvel-cli.exe Qt6Core.dll platforms/qwindows.dll \
             styles/qwindowsvistastyle.dll translations/qtbase_it.qm qt.conf LICENSE.txt \
             README.txt licenses/LGPL-3.txt licenses/Qt-NOTICE.txt \
             licenses/GCC-RUNTIME-LIBRARY-EXCEPTION.txt uninstall.exe; do
        [ -f "$dir/$f" ] || fail "$1: not installed: $f"
    done
    [ -f "$link" ] || fail "$1: no Start menu entry"
    if [ "${2:-}" = start ]; then
        out=$(cd / && "$winerun" "$win\\quorvel-cli.exe" --version 2>&1 | tr -d '\r')
        case "$out" in *"quorvel-cli "*) ;; *) fail "$1: the installed quorvel-cli.exe said: $out" ;; esac
        # The editor starts from there and keeps running until it is stopped.
        (cd / && timeout 15 "$winerun" "$win\\quorvel.exe" >/dev/null 2>&1)
        [ $? -eq 124 ] || fail "$1: the installed editor did not stay up"
        wait_wine
    fi
    command=$(reg_default "$root\\Software\\Classes\\Quorvel.Codeplug\\shell\\open\\command")
    [ "$command" = "\"$win\\quorvel.exe\" \"%1\"" ] || fail "$1: the open command is: $command"
    [ "$(reg_value "$root\\$rdt\\OpenWithProgids" Quorvel.Codeplug)" = REG_NONE ] ||
        fail "$1: the editor is not in .rdt's Open with list"
    [ "$(reg_value "$root\\$uninstall_key" UninstallString)" = "\"$win\\uninstall.exe\" $(
        [ "$1" = /CurrentUser ] && echo /CurrentUser || echo /AllUsers)" ] ||
        fail "$1: Apps and Features: $(query "$root\\$uninstall_key")"
    [ "$(reg_value "$root\\$uninstall_key" DisplayName)" = "$name" ] ||
        fail "$1: Apps and Features names it $(reg_value "$root\\$uninstall_key" DisplayName)"
    [ "$(reg_value "$root\\$uninstall_key" DisplayVersion)" = "$version" ] ||
        fail "$1: Apps and Features version $(reg_value "$root\\$uninstall_key" DisplayVersion)"
    # The folder's size in KiB (each file's rounded either way).
    size=$(reg_value "$root\\$uninstall_key" EstimatedSize)
    find "$dir" -type f -printf '%s\n' | awk -v size="$((${size:-0}))" '
        { bytes += $1; files++ }
        END { d = size - bytes / 1024; exit !(size > 0 && d <= files && d >= -files) }' ||
        fail "$1: EstimatedSize $size for the folder's $(du -sb "$dir" | cut -f1) bytes"
}

# uninstall MODE: all of it gone.
uninstall_mode() {
    mode_vars "$1"
    "$winerun" "$win\\uninstall.exe" /S $1 || fail "$1: the uninstaller failed"
    # It starts a copy of itself and returns at once: wait for it.
    wait_wine
    [ -e "$dir" ] && fail "$1: left behind: $(cd "$dir" && find . | tr '\n' ' ')"
    [ -e "$link" ] && fail "$1: the Start menu entry is still there"
    has_key "$root\\Software\\Classes\\Quorvel.Codeplug" && fail "$1: Quorvel.Codeplug is still registered"
    reg_value "$root\\$rdt\\OpenWithProgids" Quorvel.Codeplug >/dev/null &&
        fail "$1: still in .rdt's Open with list"
    has_key "$root\\$uninstall_key" && fail "$1: the Apps and Features entry is still there"
    has_key "$root\\Software\\Olmivar\\quorvel\\Install" && fail "$1: its Install key is still there"
}

# The other program's association, as its own installer leaves it.
other_association() {
    reg_batch add "$1\\$rdt" /ve /d Radio.CPS.Codeplug /f \& \
        reg add "$1\\$rdt\\OpenWithProgids" /v Radio.CPS.Codeplug /t REG_NONE /f \& \
        reg add "$1\\$rdt" /v "Content Type" /d application/x-radio-codeplug /f \& \
        reg add "$1\\Software\\Classes\\Radio.CPS.Codeplug\\shell\\open\\command" /ve \
            /d '"C:\CPS\cps.exe" "%1"' /f
    other_association_intact "$1" "set up"
}
other_association_intact() {
    [ "$(reg_default "$1\\$rdt")" = Radio.CPS.Codeplug ] ||
        fail "$2: $1's .rdt default is now: $(reg_default "$1\\$rdt")"
    reg_value "$1\\$rdt\\OpenWithProgids" Radio.CPS.Codeplug >/dev/null ||
        fail "$2: the other program left $1's .rdt Open with list"
    [ "$(reg_value "$1\\$rdt" "Content Type")" = application/x-radio-codeplug ] ||
        fail "$2: $1's .rdt lost its Content Type"
    has_key "$1\\Software\\Classes\\Radio.CPS.Codeplug\\shell\\open\\command" ||
        fail "$2: the other program's ProgID is gone"
}
remove_other_association() {
    reg_batch delete "$1\\$rdt" /f \& reg delete "$1\\Software\\Classes\\Radio.CPS.Codeplug" /f
}

# 1. The machine's .rdt belongs to another program: per machine and per
#    user, the editor only joins the Open with list; its default stays.
other_association HKLM
install_mode "" start
other_association_intact HKLM "per machine"
uninstall_mode ""
other_association_intact HKLM "per machine, uninstalled"
has_key 'HKLM\Software\Olmivar' && fail "an empty HKLM\\Software\\Olmivar\\quorvel is left"

install_mode /CurrentUser start
[ -z "$(reg_default "HKCU\\$rdt")" ] ||
    fail "per user: HKCU's .rdt default $(reg_default "HKCU\\$rdt") hides the machine's"
other_association_intact HKLM "per user"
uninstall_mode /CurrentUser
has_key "HKCU\\$rdt" && fail "per user: an empty HKCU .rdt key is left"
other_association_intact HKLM "per user, uninstalled"
remove_other_association HKLM

# 2. The user's own .rdt default (per user) stays too.
other_association HKCU
install_mode /CurrentUser
other_association_intact HKCU "per user, the user's"
uninstall_mode /CurrentUser
other_association_intact HKCU "per user, the user's, uninstalled"
remove_other_association HKCU

# 3. Nothing opens .rdt: the editor becomes its default, per machine; a
#    per-user install beside it is its own entry and takes no default; each
#    uninstall takes away only its own, the last one all of it. A key
#    beside ours under the product's key (not the uninstaller's) stays.
reg_batch add 'HKLM\Software\Olmivar\quorvel\Beside' /v Kept /d yes /f
install_mode ""
[ "$(reg_default "HKLM\\$rdt")" = Quorvel.Codeplug ] || fail "per machine: .rdt not associated"
install_mode /CurrentUser
[ -z "$(reg_default "HKCU\\$rdt")" ] || fail "per user beside per machine: HKCU's .rdt default set"
uninstall_mode /CurrentUser
[ "$(reg_default "HKLM\\$rdt")" = Quorvel.Codeplug ] || fail "per user uninstalled: the machine's association went"
[ -f "$machine_dir/quorvel.exe" ] || fail "per user uninstalled: the machine's install went"
uninstall_mode ""
has_key "HKLM\\$rdt" && fail "per machine: .rdt is left: $(query "HKLM\\$rdt" /s)"
[ "$(reg_value 'HKLM\Software\Olmivar\quorvel\Beside' Kept)" = yes ] ||
    fail "the uninstaller took a key it did not make under HKLM\\Software\\Olmivar\\quorvel"
reg_batch delete 'HKLM\Software\Olmivar' /f

install_mode /CurrentUser
[ "$(reg_default "HKCU\\$rdt")" = Quorvel.Codeplug ] || fail "per user alone: .rdt not associated"
uninstall_mode /CurrentUser
has_key "HKCU\\$rdt" && fail "per user alone: .rdt is left: $(query "HKCU\\$rdt" /s)"

# 4. Upgrades. An earlier version with one DLL more, then this one over it.
mkdir -p "$work"
older=$work/older/$(basename "$dist")
rm -rf "$work/older" && mkdir -p "$work/older" && cp -r "$dist" "$older"
cp "$dist/Qt6Core.dll" "$older/Qt6Obsolete.dll"
"$src/scripts/windows-installer" "$older" "$work/setup-older.exe" 0.9.0 >/dev/null ||
    fail "no earlier installer"
"$src/scripts/windows-installer" "$dist" "$work/setup-later.exe" 99.0.0 >/dev/null ||
    fail "no later installer"
run_setup "$work/setup-older.exe"
[ $rc -eq 0 ] && [ -f "$machine_dir/Qt6Obsolete.dll" ] || fail "0.9.0 did not install ($rc)"
install_mode ""
[ -e "$machine_dir/Qt6Obsolete.dll" ] && fail "the upgrade left 0.9.0's Qt6Obsolete.dll"
uninstall_mode ""

# A later version, then this one: refused silently, 1638, nothing changed;
# with /AllowDowngrade it goes ahead.
run_setup "$work/setup-later.exe"
[ $rc -eq 0 ] || fail "99.0.0 did not install ($rc)"
run_setup "$setup"
[ $rc -eq 1638 ] || fail "installing $version over 99.0.0: exit code $rc, not 1638"
[ "$(reg_value "HKLM\\$uninstall_key" DisplayVersion)" = 99.0.0 ] ||
    fail "the refused downgrade changed the entry to $(reg_value "HKLM\\$uninstall_key" DisplayVersion)"
[ -f "$machine_dir/uninstall.exe" ] || fail "the refused downgrade removed 99.0.0"
run_setup "$setup" /AllowDowngrade
[ $rc -eq 0 ] || fail "/AllowDowngrade: exit code $rc"
[ "$(reg_value "HKLM\\$uninstall_key" DisplayVersion)" = "$version" ] ||
    fail "/AllowDowngrade: the entry says $(reg_value "HKLM\\$uninstall_key" DisplayVersion)"
uninstall_mode ""
has_key "HKLM\\$rdt" && fail "after the upgrades: .rdt is left: $(query "HKLM\\$rdt" /s)"
exit $failed
