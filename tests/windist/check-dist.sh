#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows distribution holds what its programs load, no more:
#   check-dist.sh DIST SYSTEM32 WINE-RUN
# Every DLL that a program, a plugin or a DLL of the folder imports
# (objdump -p) is in the folder or is Windows' own (in Wine's system32);
# every DLL of the folder is imported by something in it, and the plugins
# are exactly the platform and the style. Then both programs start from the
# folder alone, with no build path on WINEPATH or QT_PLUGIN_PATH, and the
# editor reads Qt's Italian texts from beside it.
set -u
dist=$1 system32=$2 winerun=$3
objdump=x86_64-w64-mingw32-objdump
failed=0
fail() { printf "FAIL: %s\n" "$*"; failed=1; }
has() { [ -n "$(find "$1" -maxdepth 1 -iname "$2" -print -quit)" ]; }

files=$(find "$dist" -iname '*.exe' -o -iname '*.dll')
needed=""
for f in $files; do
    for dll in $("$objdump" -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        if has "$dist" "$dll"; then
            needed="$needed $(echo "$dll" | tr A-Z a-z)"
        elif ! has "$system32" "$dll" && ! echo "$dll" | grep -qi "^api-ms-win-\|^ext-ms-win-"; then
            fail "${f#"$dist"/} imports $dll, which is neither in the folder nor Windows' own"
        fi
    done
done
for f in "$dist"/*.dll; do
    name=$(basename "$f" | tr A-Z a-z)
    case " $needed " in
    *" $name "*) ;;
    *) fail "$(basename "$f") is in the folder but nothing imports it" ;;
    esac
done
plugins=$(cd "$dist" && find . -mindepth 2 -iname '*.dll' | sort | tr '\n' ' ')
[ "$plugins" = "./platforms/qwindows.dll ./styles/qwindowsvistastyle.dll " ] ||
    fail "plugins: $plugins"
for f in quorvel.exe quorvel-cli.exe qt.conf LICENSE.txt translations/qtbase_it.qm; do
    [ -f "$dist/$f" ] || fail "$f is missing"
done
# What we ship beside the programs, and its terms: each text says what it
# must, with Windows' line ends.
# has_text FILE TEXT...: FILE holds each TEXT, every line ending in CR LF.
has_text() {
    f=$1
    shift
    [ -f "$dist/$f" ] || { fail "$f is missing"; return; }
    [ -z "$(tr -d '\r' < "$dist/$f" | head -c 1)" ] && fail "$f is empty"
    grep -qv "$(printf '\r')\$" "$dist/$f" && fail "$f has lines without CR LF"
    for t in "$@"; do
        grep -qF -- "$t" "$dist/$f" || fail "$f does not say: $t"
    done
}
version=$(tr -d '\r' < "$dist/README.txt" 2>/dev/null | sed -n '1s/^Quorvel \([^ ]*\) .*/\1/p')
has_text README.txt "Quorvel $version for Windows" "Source code: https://" \
    "licenses\\Qt-NOTICE.txt" "licenses\\GCC-RUNTIME-LIBRARY-EXCEPTION.txt" \
    "licenses\\MinGW-w64-copyright.txt" "gcc-mingw-w64-x86-64-posix-runtime " "mingw-w64-x86-64-dev "
case "$dist" in *"-$version-windows-"*) ;; *) fail "README.txt names version $version" ;; esac
has_text LICENSE.txt "GNU GENERAL PUBLIC LICENSE" "Version 3, 29 June 2007"
has_text licenses/LGPL-3.txt "GNU LESSER GENERAL PUBLIC LICENSE" "Version 3, 29 June 2007"
has_text licenses/LGPL-2.1.txt "GNU LESSER GENERAL PUBLIC LICENSE" "Version 2.1, February 1999"
has_text licenses/Qt-NOTICE.txt "6.4.2+dfsg-10" "scripts/build-qt-windows" \
    "https://snapshot.debian.org/package/qt6-base/6.4.2%2Bdfsg-10/"
has_text licenses/Qt-copyright.txt "Upstream-Name:" "src/3rdparty/pcre2" "License: LGPL-3"
has_text licenses/Qt-translations-copyright.txt "The Qt Company GPL Exception 1.0"
has_text licenses/GCC-RUNTIME-LIBRARY-EXCEPTION.txt "GCC RUNTIME LIBRARY EXCEPTION" \
    "Version 3.1, 31 March 2009" "2. No Weakening of GCC Copyleft."
has_text licenses/GCC-runtime-copyright.txt "GCC RUNTIME LIBRARY EXCEPTION"
has_text licenses/MinGW-w64-copyright.txt "mingw-w64-libraries/winpthreads/*" "License: expat"

# Started from the folder alone, without the build's WINEPATH and plugins.
export QUORVEL_WINE_BARE=1
out=$(cd "$dist" && "$winerun" ./quorvel-cli.exe --version 2>&1 | tr -d '\r')
case "$out" in
*"quorvel-cli "*) ;;
*) fail "quorvel-cli.exe --version said: $out" ;;
esac
# The editor on an Italian system (LOCPATH holds the locale): it loads Qt's
# Italian texts from beside it (Wine's file trace shows the open) and
# nothing from the build. It runs until it is stopped.
trace=$(cd "$dist" && QUORVEL_WINE_LOCALE=it_IT.UTF-8 QUORVEL_WINEDEBUG=+file \
    timeout 30 "$winerun" ./quorvel.exe 2>&1 | tr -d '\r')
printf "%s\n" "$trace" | grep -qi 'translations.qtbase_it\.qm' ||
    fail "the editor did not open translations/qtbase_it.qm"
printf "%s\n" "$trace" | grep -i 'qt6-mingw' | head -n 3 | grep . &&
    fail "the editor looked into the build's Qt"
exit $failed
