#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The installer under Wine, silently, as a club's administrator runs it:
#   check-installer.sh SETUP.EXE WINE-RUN WINEPREFIX
# /S installs per machine (Wine's user is an administrator) into
# Program Files, the programs start from there, .rdt opens with the editor,
# the Start menu has its entry; the uninstaller's /S removes all of it.
set -u
setup=$1 winerun=$2 prefix=$3
export QUORVEL_WINE_BARE=1
failed=0
fail() { printf "FAIL: %s\n" "$*"; failed=1; }
dir="$prefix/drive_c/Program Files/Quorvel"
link="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvel.lnk"
query() { "$winerun" reg query "$@" 2>/dev/null | tr -d '\r'; }
# Until every program of the prefix has ended.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
wait_wine() { WINEPREFIX=$prefix "$wineserver" -w; }

"$winerun" "$(printf 'Z:%s' "$setup")" /S || fail "the installer failed ($?)"
for f in quorvel.exe quorvel-cli.exe Qt6Core.dll platforms/qwindows.dll \
         styles/qwindowsvistastyle.dll translations/qtbase_it.qm qt.conf LICENSE.txt uninstall.exe; do
    [ -f "$dir/$f" ] || fail "not installed: $f"
done
[ -f "$link" ] || fail "no Start menu entry"
out=$(cd / && "$winerun" 'C:\Program Files\Quorvel\quorvel-cli.exe' --version 2>&1 | tr -d '\r')
case "$out" in *"quorvel-cli "*) ;; *) fail "the installed quorvel-cli.exe said: $out" ;; esac
# The editor starts from there and keeps running until it is stopped.
(cd / && timeout 15 "$winerun" 'C:\Program Files\Quorvel\quorvel.exe' >/dev/null 2>&1)
[ $? -eq 124 ] || fail "the installed editor did not stay up"
wait_wine
query 'HKLM\Software\Classes\.rdt' /ve | grep -q 'Quorvel.Codeplug' || fail ".rdt is not associated"
command=$(query 'HKLM\Software\Classes\Quorvel.Codeplug\shell\open\command' /ve)
printf "%s\n" "$command" | grep -qF '"C:\Program Files\Quorvel\quorvel.exe" "%1"' ||
    fail "the open command is: $command"
query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel' /v UninstallString |
    grep -q 'uninstall.exe' || fail "no entry in Apps and Features"

# The uninstaller starts a copy of itself and returns at once: wait for it.
"$winerun" 'C:\Program Files\Quorvel\uninstall.exe' /S || fail "the uninstaller failed"
wait_wine
[ -e "$dir" ] && fail "left behind: $(cd "$dir" && find . | tr '\n' ' ')"
[ -e "$link" ] && fail "the Start menu entry is still there"
query 'HKLM\Software\Classes\.rdt' /ve | grep -q 'Quorvel' && fail ".rdt is still associated"
"$winerun" reg query 'HKLM\Software\Classes\Quorvel.Codeplug' >/dev/null 2>&1 &&
    fail "Quorvel.Codeplug is still registered"
query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel' | grep -q Uninstall &&
    fail "the Apps and Features entry is still there"
exit $failed
