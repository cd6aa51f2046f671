#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_manpages.sh SOURCE_DIR QUORVEL_CLI QUORVEL
# The manual pages render without a warning from man, and each agrees with
# its program's --help: the same options, and for quorvel-cli the same
# commands. Options are read from both texts by their shape, so an option
# added to one and not the other is caught whatever its name. At 80 columns,
# as a terminal shows them, no option is broken across two lines, so one
# copied from the page is right; and each page says where to report bugs,
# who wrote the program and under which licence.
set -euo pipefail
source=$1 cli=$2 editor=$3
status=0

fail() {
    echo "FAIL: $*" >&2
    status=1
}

# The page as a reader sees it, WIDTH columns wide (200 unless given); a wide
# page keeps each option on one line.
render() { # PAGE [WIDTH]
    local warnings width=${2:-200}
    # Called as page=$(render ...): a subshell, so it fails by its status.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=$width man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null) ||
        { echo "FAIL: man -l $1 failed" >&2; return 1; }
    [[ -z $warnings ]] || { echo "FAIL: man --warnings on $1: $warnings" >&2; return 1; }
    LC_ALL=C.UTF-8 MANWIDTH=$width man -E UTF-8 -l "$1" 2>/dev/null | col -b
}

# Each option of OPTIONS (one a line) occurs as often in the page at 80
# columns as in the wide page: an option broken at a hyphen or hyphenated
# ("--bot-" at a line's end, "tom-long" on the next) is missing from the
# narrow one.
unbroken_at_80() { # PAGE OPTIONS
    local wide narrow option count_wide count_narrow
    wide=$(render "$1") && narrow=$(render "$1" 80) || { status=1; return; }
    while IFS= read -r option; do
        [[ -n $option ]] || continue
        count_wide=$(grep -oE -- "(^|[^a-zA-Z0-9-])$option([^a-zA-Z0-9-]|$)" <<<"$wide" | wc -l)
        count_narrow=$(grep -oE -- "(^|[^a-zA-Z0-9-])$option([^a-zA-Z0-9-]|$)" <<<"$narrow" | wc -l)
        [[ $count_wide == "$count_narrow" ]] ||
            fail "$1 at 80 columns: $option whole $count_narrow times, $count_wide times on a wide page"
    done <<<"$2"
    # Nor is any word hyphenated: a name or a path must be copied whole too.
    if grep -q '‐$' <<<"$narrow"; then
        fail "$1 at 80 columns hyphenates: $(grep '‐$' <<<"$narrow" | head -n3)"
    fi
}

# The sections a reader looks for at the end of a GNU program's page.
end_sections() { # PAGE_FILE RENDERED
    local heading
    for heading in AUTHORS "REPORTING BUGS" COPYRIGHT; do
        grep -qx "$heading" <<<"$2" || fail "$1 has no $heading section"
    done
    section "REPORTING BUGS" <<<"$2" | grep -qF "$bugs" || fail "$1 does not name $bugs for bugs"
    section COPYRIGHT <<<"$2" | grep -q 'GPL version 3 or later' || fail "$1 names no licence"
}

# The lines of one section of a rendered page (headings start in column 1).
section() {
    awk -v want="$1" '/^[A-Z]/ { on = ($0 == want); next } on'
}

# Every option word in a text: "--long-name" or "-x" standing alone.
options() {
    grep -oE '(^|[][ ,|(])--?[a-zA-Z0-9][a-zA-Z0-9-]*' | sed 's/^[][ ,|(]*//' |
        grep -vE '^-[a-zA-Z0-9][a-zA-Z0-9]' | sort -u
}

compare() { # WHAT FROM_HELP FROM_PAGE
    local only_help only_page
    only_help=$(comm -23 <(printf '%s\n' "$2") <(printf '%s\n' "$3"))
    only_page=$(comm -13 <(printf '%s\n' "$2") <(printf '%s\n' "$3"))
    [[ -z $only_help ]] || fail "$1 in --help but not in the manual page: $(paste -sd" " <<<"$only_help")"
    [[ -z $only_page ]] || fail "$1 in the manual page but not in --help: $(paste -sd" " <<<"$only_page")"
    [[ -n $2 ]] || fail "no $1 found in --help"
}

# Where both programs send bug reports, as their --help says.
bugs=$("$cli" --help | sed -n 's/^Report bugs to: //p')
[[ -n $bugs ]] || fail "quorvel-cli --help names no place to report bugs"

# quorvel-cli: options anywhere in --help against the page's OPTIONS section;
# the commands of --help against the page's COMMANDS section.
help=$("$cli" --help)
page=$(render "$source/doc/quorvel-cli.1")
compare "quorvel-cli options" "$(options <<<"$help")" "$(section OPTIONS <<<"$page" | options)"
help_commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" | sed -n 's/^  \([a-z][a-z]*\).*/\1/p' | sort -u)
page_commands=$(section COMMANDS <<<"$page" | sed -n 's/^       \([a-z][a-z]*\)\b.*/\1/p' |
    grep -vx help | sort -u)
compare "quorvel-cli commands" "$help_commands" "$page_commands"
unbroken_at_80 "$source/doc/quorvel-cli.1" "$(options <<<"$help")"
end_sections quorvel-cli.1 "$page"

# quorvel: its --help, which needs no display, against the page's OPTIONS
# section; every line of it but the last is what Qt's own parser says too.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$editor" --help) ||
    fail "quorvel --help without a display failed"
# (Qt's option "-platform offscreen" first leaves --help to Qt's parser. Run
# by its name, as Qt's usage line shows the name it was run by.)
qt_help=$(PATH=$(dirname "$editor"):$PATH quorvel -platform offscreen --help 2>/dev/null)
[[ -n $qt_help ]] || fail "quorvel -platform offscreen --help printed nothing"
while IFS= read -r line; do
    [[ -z $line || $line == "Report bugs to: $bugs" ]] && continue
    grep -qxF -- "$line" <<<"$qt_help" || fail "quorvel --help says \"$line\"; Qt's parser does not"
done <<<"$help"
grep -qxF "Report bugs to: $bugs" <<<"$help" || fail "quorvel --help does not name $bugs for bugs"
page=$(render "$source/doc/quorvel.1")
compare "quorvel options" "$(options <<<"$help")" "$(section OPTIONS <<<"$page" | options)"
unbroken_at_80 "$source/doc/quorvel.1" "$(options <<<"$help")"
end_sections quorvel.1 "$page"

# The settings file the page names is the one the editor's settings use.
grep -q 'Olmivar/quorvel.conf' <<<"$page" || fail "quorvel(1) does not name ~/.config/Olmivar/quorvel.conf"
exit $status
