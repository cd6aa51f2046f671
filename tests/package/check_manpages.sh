#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_manpages.sh SOURCE_DIR QUORVEL_CLI QUORVEL
# The manual pages render without a warning from man, and each agrees with
# its program's --help: the same options, and for quorvel-cli the same
# commands. Options are read from both texts by their shape, so an option
# added to one and not the other is caught whatever its name.
set -euo pipefail
source=$1 cli=$2 editor=$3
status=0

fail() {
    echo "FAIL: $*" >&2
    status=1
}

# The page as a reader sees it; a wide page keeps each option on one line.
render() {
    local warnings
    # Called as page=$(render ...): a subshell, so it fails by its status.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null) ||
        { echo "FAIL: man -l $1 failed" >&2; return 1; }
    [[ -z $warnings ]] || { echo "FAIL: man --warnings on $1: $warnings" >&2; return 1; }
    LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$1" 2>/dev/null | col -b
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

# quorvel-cli: options anywhere in --help against the page's OPTIONS section;
# the commands of --help against the page's COMMANDS section.
help=$("$cli" --help)
page=$(render "$source/doc/quorvel-cli.1")
compare "quorvel-cli options" "$(options <<<"$help")" "$(section OPTIONS <<<"$page" | options)"
help_commands=$(sed -n '/^Commands:/,/^$/p' <<<"$help" | sed -n 's/^  \([a-z][a-z]*\).*/\1/p' | sort -u)
page_commands=$(section COMMANDS <<<"$page" | sed -n 's/^       \([a-z][a-z]*\)\b.*/\1/p' |
    grep -vx help | sort -u)
compare "quorvel-cli commands" "$help_commands" "$page_commands"

# quorvel: Qt's --help against the page's OPTIONS section.
help=$(QT_QPA_PLATFORM=offscreen "$editor" --help 2>/dev/null)
page=$(render "$source/doc/quorvel.1")
compare "quorvel options" "$(options <<<"$help")" "$(section OPTIONS <<<"$page" | options)"

# The settings file the page names is the one the editor's settings use.
grep -q 'Olmivar/quorvel.conf' <<<"$page" || fail "quorvel(1) does not name ~/.config/Olmivar/quorvel.conf"
exit $status
