#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows distribution is reproducible:
#   check-reproducible.sh WIN_BUILD WORKDIR VERSION
# scripts/windows-dist lays out the folder and its .zip twice from the same
# build, into two folders, some seconds apart, and scripts/windows-installer
# makes the release installer (LZMA, as `make windows-dist` does) of each:
# the two zips, folders and installers must be the same bytes. That covers
# what packaging adds: strip's PE time stamps, the files' times and modes,
# the zip's entries and their order, makensis. Then the editor is linked
# again from its objects with the build's own command, some seconds after
# the build linked it: the same bytes (no link time in the PE header).
# Compiling twice is not covered (the compiler cache would hide it anyway).
set -u
build=$1 work=$2 version=$3
src=$(cd "$(dirname "$0")/../.." && pwd)
failed=0
fail() { printf "FAIL: %s\n" "$*"; failed=1; }
name=quorvel-$version-windows-x86_64
rm -rf "$work"
mkdir -p "$work"

package() {
    "$src/scripts/windows-dist" "$build" "$work/$1" >/dev/null || fail "windows-dist $1"
    env -u QUORVEL_NSIS_FAST "$src/scripts/windows-installer" "$work/$1/$name" \
        "$work/$1/setup.exe" "$version" >/dev/null || fail "windows-installer $1"
}
package one
# A time stamp taken from the clock would now differ at least in its second.
start=$(date +%s)
while [ "$(date +%s)" -eq "$start" ]; do sleep 0.2; done
package two

cmp "$work/one/$name.zip" "$work/two/$name.zip" || fail "the two zips differ"
diff -r "$work/one/$name" "$work/two/$name" || fail "the two folders differ"
cmp "$work/one/setup.exe" "$work/two/setup.exe" || fail "the two installers differ"

# The editor linked again, by the command its build used.
app=$build/src/app
link=$app/CMakeFiles/quorvel.dir/link.txt
if [ -f "$link" ]; then
    start=$(date +%s)
    while [ "$(date +%s)" -eq "$start" ]; do sleep 0.2; done
    # Only the link itself, from the objects' archive the build left; its
    # import library goes aside too, so nothing of the build is written.
    command=$(grep -e ' -o quorvel\.exe ' "$link" |
        sed -e "s| -o quorvel\.exe | -o $work/quorvel-relinked.exe |" \
            -e "s|--out-implib,[^ ]*|--out-implib,$work/libquorvel-relinked.dll.a|")
    case "$command" in *"$work/quorvel-relinked.exe"*) ;; *) fail "no output in $link" ;; esac
    (cd "$app" && sh -c "$command") || fail "the editor did not link again"
    cmp "$app/quorvel.exe" "$work/quorvel-relinked.exe" || fail "the editor linked again differs"
else
    fail "no link command at $link"
fi
[ $failed -eq 0 ] && rm -rf "$work"
exit $failed
