#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What bash's completion for quorvel-cli offers for one command line, as an
# interactive bash would ask it: the completion script sourced, the line's
# words in COMP_WORDS, the last word the one completed. One reply a line.
#   complete-line.sh COMPLETION_SCRIPT quorvel-cli WORD...
source "$1" || exit 1
shift
function=$(complete -p quorvel-cli | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
[[ -n $function ]] || { echo "no completion function for quorvel-cli" >&2; exit 1; }
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
"$function" quorvel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf "%s\n" "${COMPREPLY[@]}"
