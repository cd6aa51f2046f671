#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_version.sh VERSION SOURCE_DIR QUORVEL_CLI QUORVEL
# CMake's version (project() in CMakeLists.txt) is the one version: the
# programs' --version, the Windows version block and the installer take it
# from the build; what is typed by hand is compared with it here: the manual
# pages' header, the newest release of the AppStream metainfo, the newest
# entry of debian/changelog (a native package: the whole version) and of
# NEWS. The newest release's date is the same in the metainfo and in NEWS.
set -uo pipefail
version=$1 source=$2 cli=$3 editor=$4
status=0

fail() {
    echo "FAIL: $*" >&2
    status=1
}

# same WHAT FOUND: FOUND must be the version.
same() {
    if [[ $2 != "$version" ]]; then
        fail "$1 says \"$2\"; CMake's version is $version"
    else
        echo "ok: $1: $2"
    fi
}

[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "CMake's version \"$version\" is not MAJOR.MINOR.PATCH"

same "quorvel-cli --version" "$("$cli" --version | sed -n '1s/^quorvel-cli //p')"
same "quorvel --version" "$(env -u DISPLAY -u WAYLAND_DISPLAY "$editor" --version | sed -n '1s/^quorvel //p')"

# .TH NAME SECTION DATE "Quorvel VERSION" MANUAL
for page in "$source"/doc/*.1; do
    same "$(basename "$page")'s header" \
        "$(sed -n 's/^\.TH [^ ]* [0-9] "[^"]*" "Quorvel \([^"]*\)".*/\1/p' "$page")"
done

# AppStream lists releases newest first.
metainfo=$source/res/org.olmivar.Quorvel.metainfo.xml
release=$(grep -m1 -o '<release [^>]*>' "$metainfo")
same "the metainfo's newest release" "$(sed -n 's/.* version="\([^"]*\)".*/\1/p' <<<"$release")"
release_date=$(sed -n 's/.* date="\([^"]*\)".*/\1/p' <<<"$release")

same "debian/changelog's newest entry" "$(sed -n '1s/^quorvel (\([^)]*\)).*/\1/p' "$source/debian/changelog")"

# NEWS: "Quorvel VERSION (DATE)", newest first.
news=$(grep -m1 -E '^Quorvel [0-9]' "$source/NEWS")
same "NEWS's newest release" "$(sed -n 's/^Quorvel \([^ ]*\) .*/\1/p' <<<"$news")"
news_date=$(sed -n 's/.*(\(.*\))$/\1/p' <<<"$news")
[[ -n $release_date && $news_date == "$release_date" ]] ||
    fail "NEWS dates $version $news_date, the metainfo $release_date"
exit $status
