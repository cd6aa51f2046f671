#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The installer under Wine, silently, as a club's administrator runs it:
#   check-installer.sh SETUP.EXE WINE-RUN WINEPREFIX
# /S installs per machine (Wine's user is an administrator) into Program
# Files, and /S /CurrentUser per user into the user's local programs
# folder. Each time the programs start from there, .rdt opens with the
# editor, the Start menu has its entry; the uninstaller's /S removes all of
# it, and nothing of the other mode is touched.
set -u
setup=$1 winerun=$2 prefix=$3
export QUORVEL_WINE_BARE=1
failed=0
fail() { printf "FAIL: %s\n" "$*"; failed=1; }
query() { "$winerun" reg query "$@" 2>/dev/null | tr -d '\r'; }
# Until every program of the prefix has ended.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
wait_wine() { WINEPREFIX=$prefix "$wineserver" -w; }
user=$(cd / && "$winerun" cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
[ -n "$user" ] || fail "no Windows user name"

# install MODE-ARGUMENTS WINDOWS-FOLDER UNIX-FOLDER START-MENU-LINK ROOT
check_mode() {
    args=$1 windir=$2 dir=$3 link=$4 root=$5
    "$winerun" "$(printf 'Z:%s' "$setup")" /S $args || fail "$args: the installer failed ($?)"
    for f in quorvel.exe quorvel-cli.exe Qt6Core.dll platforms/qwindows.dll \
             styles/qwindowsvistastyle.dll translations/qtbase_it.qm qt.conf LICENSE.txt uninstall.exe; do
        [ -f "$dir/$f" ] || fail "$args: not installed: $f"
    done
    [ -f "$link" ] || fail "$args: no Start menu entry"
    out=$(cd / && "$winerun" "$windir\\quorvel-cli.exe" --version 2>&1 | tr -d '\r')
    case "$out" in *"quorvel-cli "*) ;; *) fail "$args: the installed quorvel-cli.exe said: $out" ;; esac
    # The editor starts from there and keeps running until it is stopped.
    (cd / && timeout 15 "$winerun" "$windir\\quorvel.exe" >/dev/null 2>&1)
    [ $? -eq 124 ] || fail "$args: the installed editor did not stay up"
    wait_wine
    query "$root\\Software\\Classes\\.rdt" /ve | grep -q 'Quorvel.Codeplug' || fail "$args: .rdt is not associated"
    command=$(query "$root\\Software\\Classes\\Quorvel.Codeplug\\shell\\open\\command" /ve)
    printf "%s\n" "$command" | grep -qF "\"$windir\\quorvel.exe\" \"%1\"" ||
        fail "$args: the open command is: $command"
    query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvel" /v UninstallString |
        grep -q 'uninstall.exe' || fail "$args: no entry in Apps and Features"
    for other in HKLM HKCU; do
        [ "$other" = "$root" ] && continue
        query "$other\\Software\\Classes\\.rdt" /ve | grep -q 'Quorvel' &&
            fail "$args: .rdt associated under $other too"
    done

    # The uninstaller starts a copy of itself and returns at once: wait for it.
    "$winerun" "$windir\\uninstall.exe" /S $args || fail "$args: the uninstaller failed"
    wait_wine
    [ -e "$dir" ] && fail "$args: left behind: $(cd "$dir" && find . | tr '\n' ' ')"
    [ -e "$link" ] && fail "$args: the Start menu entry is still there"
    query "$root\\Software\\Classes\\.rdt" /ve | grep -q 'Quorvel' && fail "$args: .rdt is still associated"
    "$winerun" reg query "$root\\Software\\Classes\\Quorvel.Codeplug" >/dev/null 2>&1 &&
        fail "$args: Quorvel.Codeplug is still registered"
    query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvel" | grep -q Uninstall &&
        fail "$args: the Apps and Features entry is still there"
}

check_mode "" 'C:\Program Files\Quorvel' "$prefix/drive_c/Program Files/Quorvel" \
    "$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvel.lnk" HKLM
check_mode /CurrentUser "C:\\users\\$user\\AppData\\Local\\Programs\\Quorvel" \
    "$prefix/drive_c/users/$user/AppData/Local/Programs/Quorvel" \
    "$prefix/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quorvel.lnk" HKCU
exit $failed
