#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_contents.sh DEBDIR SOURCE_DIR SCRATCH
# Unpacks the packages that build-package left in DEBDIR (quorvel, the
# editor, and quorvel-cli) into a scratch root with dpkg -x and checks what a
# system gets from them: each file in its place and its package, binaries
# stripped and hardened with their symbols in the -dbgsym packages, desktop
# files valid as installed, and one version everywhere.
set -euo pipefail
debdir=$1 source=$2 scratch=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$debdir/quorvel_${version}_$arch.deb
cli_deb=$debdir/quorvel-cli_${version}_$arch.deb
for package in "$deb" "$cli_deb" "$debdir/quorvel-dbgsym_${version}_$arch.deb" \
    "$debdir/quorvel-cli-dbgsym_${version}_$arch.deb"; do
    [[ -f $package ]] || fail "no $package: $(ls "$debdir")"
done

rm -rf "$scratch"
root=$scratch/root
mkdir -p "$root"
dpkg -x "$deb" "$root"
dpkg -x "$cli_deb" "$root"

# has PACKAGE PATH...: the package's own list of files holds each path.
has() {
    local package=$1 listing path missing=()
    shift
    listing=$(dpkg-deb -c "$package" | awk '{print $NF}' | sed 's|^\./||')
    for path in "$@"; do
        grep -qxF "$path" <<<"$listing" || missing+=("$path")
    done
    ((${#missing[@]} == 0)) || fail "missing from $(basename "$package"): ${missing[*]}
it holds: $listing"
}
editor_files=(
    usr/bin/quorvel
    usr/share/man/man1/quorvel.1.gz
    usr/share/applications/org.olmivar.Quorvel.desktop
    usr/share/mime/packages/quorvel.xml
    usr/share/metainfo/org.olmivar.Quorvel.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/quorvel.svg
    usr/share/doc/quorvel/copyright
    usr/share/doc/quorvel/changelog.gz
)
for size in 16 32 48 64 128 256; do
    editor_files+=("usr/share/icons/hicolor/${size}x$size/apps/quorvel.png")
done
cli_files=(
    usr/bin/quorvel-cli
    usr/share/man/man1/quorvel-cli.1.gz
    usr/share/bash-completion/completions/quorvel-cli
    usr/share/doc/quorvel-cli/copyright
    usr/share/doc/quorvel-cli/changelog.gz
)
has "$deb" "${editor_files[@]}"
has "$cli_deb" "${cli_files[@]}"
# Nothing of the one is in the other.
for path in usr/bin/quorvel-cli usr/share/man/man1/quorvel-cli.1.gz usr/share/bash-completion; do
    dpkg-deb -c "$deb" | grep -qF "./$path" && fail "quorvel holds $path, which is quorvel-cli's"
done
for path in usr/bin/quorvel usr/share/applications usr/share/mime usr/share/icons; do
    dpkg-deb -c "$cli_deb" | grep -qE "\./$path( |/|$)" && fail "quorvel-cli holds $path, which is the editor's"
done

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
grep -qx 'License: CC0-1.0' "$copyright" || fail "copyright names no CC0-1.0 licence for the metainfo"
grep -q '^Copyright: .*20[0-9][0-9]-' "$copyright" && fail "copyright names years before 2026"
cmp -s "$copyright" "$root/usr/share/doc/quorvel-cli/copyright" || fail "the two packages' copyright files differ"

# readelf's words follow the locale ("ID di build" in Italian), and
# hardening-check reads them; the checks
# read the untranslated ones.
readelf() { LC_ALL=C command readelf "$@"; }
hardening-check() { LC_ALL=C command hardening-check "$@"; }

# Stripped: no symbol table and no DWARF left in the binaries; the DWARF is in
# the -dbgsym package, under the binaries' build ids. Hardened: PIE, stack
# protector, fortified functions, full RELRO and BIND_NOW.
dbgroot=$scratch/dbgsym
mkdir -p "$dbgroot"
dpkg -x "$debdir/quorvel-dbgsym_${version}_$arch.deb" "$dbgroot"
dpkg -x "$debdir/quorvel-cli-dbgsym_${version}_$arch.deb" "$dbgroot"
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
out=$(desktop-file-validate "$root/usr/share/applications/org.olmivar.Quorvel.desktop" 2>&1) ||
    fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/org.olmivar.Quorvel.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"

# The entry opens a file of the type the package declares.
entry=$root/usr/share/applications/org.olmivar.Quorvel.desktop
grep -qx 'Exec=quorvel %f' "$entry" || fail "the desktop entry opens no file"
grep -qx 'MimeType=application/x-quorvel-codeplug;' "$entry" || fail "the desktop entry has no codeplug type"

# One version: the changelog's, the metainfo's newest release, the program's.
metainfo=$root/usr/share/metainfo/org.olmivar.Quorvel.metainfo.xml
release=$(grep -o '<release version="[^"]*" date="[^"]*"' "$metainfo" | head -n1)
changelog_date=$(date -u -d "$(dpkg-parsechangelog -l "$source/debian/changelog" -S Date)" +%F)
[[ $release == "<release version=\"$version\" date=\"$changelog_date\"" ]] ||
    fail "metainfo's newest release is $release; debian/changelog says $version of $changelog_date"
# The entry is named after the metainfo's component ID, which launches it.
id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
[[ -f $root/usr/share/applications/$id.desktop ]] || fail "no desktop entry named $id.desktop"
# GNU-style --version: name and version, copyright, licence, no warranty.
for program in quorvel-cli quorvel; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version) ||
        fail "$program --version without a display failed"
    [[ $(head -n1 <<<"$out") == "$program $version" ]] ||
        fail "$program --version says $(head -n1 <<<"$out"), not $version"
    for want in 'Copyright (C) 2026 The Quorvel developers.' 'License GPLv3+' 'NO WARRANTY'; do
        grep -qF "$want" <<<"$out" || fail "$program --version lacks \"$want\": $out"
    done
done

# The control fields dpkg-gencontrol and dpkg-shlibdeps filled in. The
# companion comes without Qt: none in its Depends, none among the libraries
# it loads.
control=$(dpkg-deb -f "$deb" Package Section Depends Recommends)
for want in 'Package: quorvel' 'Section: hamradio' 'libqt6widgets6' 'quorvel-cli' 'qt6-translations-l10n'; do
    grep -qF "$want" <<<"$control" || fail "quorvel's control fields lack \"$want\":
$control"
done
grep -q '^Recommends:.*quorvel-cli' <<<"$control" || fail "quorvel does not recommend quorvel-cli"
cli_control=$(dpkg-deb -f "$cli_deb" Package Section Depends Recommends)
grep -qx 'Package: quorvel-cli' <<<"$cli_control" || fail "quorvel-cli's control: $cli_control"
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
grep -q 'libc6' <<<"$cli_depends" || fail "quorvel-cli's Depends is not filled in: $cli_depends"
grep -qiE 'qt|libgl|libx' <<<"$cli_depends" && fail "quorvel-cli depends on a graphical library: $cli_depends"
libraries=$(ldd "$root/usr/bin/quorvel-cli")
grep -qi qt <<<"$libraries" && fail "quorvel-cli loads Qt: $libraries"
for package in "$deb" "$cli_deb"; do
    dpkg-deb -f "$package" Description | sed -n '2,$p' | grep -q . ||
        fail "the extended description of $(basename "$package") is empty"
done

# The build needs nothing that `make package` (scripts/install-deps package)
# does not install (debhelper-compat is debhelper's).
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$source/debian/control" | sed '$d' |
    sed 's/^Build-Depends://' | tr ',' '\n' | sed 's/(.*)//; s/<[^>]*>//g; s/ //g; /^$/d; s/^debhelper-compat$/debhelper/')
[[ -n $build_depends ]] || fail "no Build-Depends in debian/control"
installed=$("$source/scripts/install-deps" --list package)
for package in $build_depends; do
    grep -qx -- "$package" <<<"$installed" ||
        fail "Build-Depends names $package, which scripts/install-deps package does not install"
done

echo "ok: $deb"
