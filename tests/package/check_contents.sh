#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_contents.sh DEBDIR SOURCE_DIR SCRATCH
# Unpacks the package that build-package left in DEBDIR into a scratch root
# with dpkg -x and checks what a system gets from it: the files in their
# places, binaries stripped and hardened with their symbols in the -dbgsym
# package, desktop files valid as installed, and one version everywhere.
set -euo pipefail
debdir=$1 source=$2 scratch=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$debdir/quorvel_${version}_$arch.deb
dbgsym=$debdir/quorvel-dbgsym_${version}_$arch.deb
[[ -f $deb ]] || fail "no $deb: $(ls "$debdir")"
[[ -f $dbgsym ]] || fail "no debug symbols package $dbgsym"

rm -rf "$scratch"
root=$scratch/root
mkdir -p "$root"
dpkg -x "$deb" "$root"

expected=(
    usr/bin/quorvel
    usr/bin/quorvel-cli
    usr/share/man/man1/quorvel.1.gz
    usr/share/man/man1/quorvel-cli.1.gz
    usr/share/bash-completion/completions/quorvel-cli
    usr/share/applications/quorvel.desktop
    usr/share/mime/packages/quorvel.xml
    usr/share/metainfo/org.olmivar.Quorvel.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/quorvel.svg
    usr/share/doc/quorvel/copyright
    usr/share/doc/quorvel/changelog.gz
)
for size in 16 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x$size/apps/quorvel.png")
done
missing=()
for path in "${expected[@]}"; do
    [[ -f $root/$path ]] || missing+=("$path")
done
((${#missing[@]} == 0)) || fail "missing from the package: ${missing[*]}
unpacked: $(cd "$root" && find . -type f | sort)"

# Each icon is the size its folder says (PNG width and height, bytes 16-23).
for size in 16 32 48 64 128 256; do
    read -r w h < <(od -An -tu1 -j16 -N8 "$root/usr/share/icons/hicolor/${size}x$size/apps/quorvel.png" |
        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ $w == "$size" && $h == "$size" ]] || fail "the ${size}x$size icon is ${w}x$h"
done

# The copyright file is Debian's machine-readable format and names the licence.
copyright=$root/usr/share/doc/quorvel/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not machine-readable: $(head -n1 "$copyright")"
grep -qx 'License: GPL-3+' "$copyright" || fail "copyright names no GPL-3+ licence"

# Stripped: no symbol table and no DWARF left in the binaries; the DWARF is in
# the -dbgsym package, under the binaries' build ids. Hardened: PIE, stack
# protector, fortified functions, full RELRO and BIND_NOW.
dbgroot=$scratch/dbgsym
mkdir -p "$dbgroot"
dpkg -x "$dbgsym" "$dbgroot"
for program in quorvel quorvel-cli; do
    elf=$root/usr/bin/$program
    sections=$(readelf -S -W "$elf")
    if grep -qE '\.symtab|\.debug_info' <<<"$sections"; then
        fail "$program is not stripped"
    fi
    id=$(readelf -n "$elf" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
    [[ -n $id ]] || fail "$program has no build id"
    debug=$dbgroot/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [[ -f $debug ]] || fail "no debug symbols for $program in the -dbgsym package ($debug)"
    # (readelf complains about the interpreter of a file with no code; the
    # section table is what counts.)
    grep -q '\.debug_info' <<<"$(readelf -S -W "$debug" 2>/dev/null)" || fail "$debug holds no DWARF"
    # Control-flow protection is not part of Debian 12's hardening=+all. The
    # editor leaves every buffer to Qt: it makes no libc call whose size the
    # compiler knows, so no call could be fortified (lintian says so as
    # information, hardening-no-fortify-functions); for it the build log
    # shows that the flag was given.
    nofortify=()
    [[ $program == quorvel ]] && nofortify=(--nofortify)
    hardening-check --nocfprotection "${nofortify[@]}" "$elf" 2>/dev/null ||
        fail "$program is not fully hardened: $(hardening-check -v "$elf" 2>&1)"
done
hardening-check --nocfprotection "$root/usr/bin/quorvel-cli" | grep -q 'Fortify Source functions: yes' ||
    fail "quorvel-cli has no fortified call"
# Every compile and link of the package build had Debian's hardening flags.
log=$debdir/build.log
compiles=$(grep -E '/usr/bin/c\+\+ .* -o [^ ]+\.o -c ' "$log" || true)
links=$(grep -E '^/usr/bin/c\+\+ .* -o (quorvel|quorvel-cli) ' "$log" || true)
[[ -n $compiles && -n $links ]] || fail "no compiler lines in $log"
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Werror=format-security; do
    if grep -vqF -- " $flag " <<<"$compiles"; then
        fail "a compile of the package build lacks $flag"
    fi
done
for flag in -Wl,-z,relro -Wl,-z,now; do
    if grep -vqF -- " $flag " <<<"$links"; then
        fail "a link of the package build lacks $flag"
    fi
done

# The desktop files pass the desktop's own tools as installed.
out=$(desktop-file-validate "$root/usr/share/applications/quorvel.desktop" 2>&1) ||
    fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/org.olmivar.Quorvel.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"

# The entry opens a file of the type the package declares.
entry=$root/usr/share/applications/quorvel.desktop
grep -qx 'Exec=quorvel %f' "$entry" || fail "the desktop entry opens no file"
grep -qx 'MimeType=application/x-quorvel-codeplug;' "$entry" || fail "the desktop entry has no codeplug type"

# One version: the changelog's, the metainfo's newest release, the program's.
metainfo=$root/usr/share/metainfo/org.olmivar.Quorvel.metainfo.xml
release=$(grep -o '<release version="[^"]*" date="[^"]*"' "$metainfo" | head -n1)
changelog_date=$(date -u -d "$(dpkg-parsechangelog -l "$source/debian/changelog" -S Date)" +%F)
[[ $release == "<release version=\"$version\" date=\"$changelog_date\"" ]] ||
    fail "metainfo's newest release is $release; debian/changelog says $version of $changelog_date"
cli_version=$("$root/usr/bin/quorvel-cli" --version)
[[ $cli_version == "quorvel-cli $version" ]] || fail "quorvel-cli --version says $cli_version, not $version"

# The control fields dpkg-gencontrol and dpkg-shlibdeps filled in.
control=$(dpkg-deb -f "$deb" Package Section Depends Recommends)
for want in 'Package: quorvel' 'Section: hamradio' 'libqt6widgets6' 'Recommends: qt6-translations-l10n'; do
    grep -qF "$want" <<<"$control" || fail "control fields lack \"$want\":
$control"
done
dpkg-deb -f "$deb" Description | sed -n '2,$p' | grep -q . || fail "the extended description is empty"

# The build needs nothing that scripts/install-deps does not install
# (debhelper-compat is debhelper's).
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$source/debian/control" | sed '$d' |
    sed 's/^Build-Depends://' | tr ',' '\n' | sed 's/(.*)//; s/ //g; /^$/d; s/^debhelper-compat$/debhelper/')
[[ -n $build_depends ]] || fail "no Build-Depends in debian/control"
for package in $build_depends; do
    grep -qE "(^|[[:space:]])$package([[:space:]]|$)" "$source/scripts/install-deps" ||
        fail "Build-Depends names $package, which scripts/install-deps does not install"
done

echo "ok: $deb"
