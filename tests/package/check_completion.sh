#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_completion.sh COMPLETION_FILE CLI_DIR SCRATCH
# Drives the bash completion of quorvel-cli as bash does: the function that
# `complete -p quorvel-cli` names is called with COMP_WORDS and COMP_CWORD
# set, and COMPREPLY is compared with what must be offered. Last, the file is
# found by bash-completion's own loader where the package installs it.
set -uo pipefail
completion=$1 cli_dir=$2 scratch=$3
export PATH=$cli_dir:$PATH

rm -rf "$scratch"
mkdir -p "$scratch/files/sub"
cd "$scratch/files" || exit 1
touch a.rdt B.RDT "my radio.rdt" club.dat notes.txt

# replies WORD... : one bash, the completion sourced into it; prints the
# sorted replies, one a line.
replies() {
    bash --norc --noprofile "$(dirname "$0")/complete-line.sh" "$completion" "$@" | sort
}

status=0
# expect "EXPECTED|ONE|PER|BAR" WORD... (the words as bash splits the line)
expect() {
    local want=$1 got
    shift
    want=$(tr '|' '\n' <<<"$want" | sed '/^$/d' | sort)
    got=$(replies "$@" | sed '/^$/d')
    if [[ $got != "$want" ]]; then
        echo "FAIL: completing [$*]" >&2
        echo "  expected: $(echo "$want" | paste -sd'|')" >&2
        echo "  got:      $(echo "$got" | paste -sd'|')" >&2
        status=1
    fi
}

# Words completed by their start. (Which commands and options there are,
# check_cli_table.py holds to quorvel-cli's own tables.)
expect 'show|set' quorvel-cli s
expect '--top-short|--top-long' quorvel-cli set a.rdt --top
expect 'it' quorvel-cli functions --lang = i

# Function names in both languages, any case, escaped or inside a quote.
# Several names: first their shared start goes into the line, quoted where it
# needs it; then the names are listed as they are, without escapes.
expect '"Zone ' quorvel-cli set a.rdt --top-short 'zone\ '
expect '"Zone ' quorvel-cli set a.rdt --top-short zo
expect 'Zone Select|Zone Toggle|Zone +|Zone -' quorvel-cli set a.rdt --top-short '"Zone '
expect 'Zone Select|Zone Toggle|Zone +|Zone -' quorvel-cli set a.rdt --top-short "'zone "
expect 'Zone\ +' quorvel-cli set a.rdt --top-short 'zone\ +'
expect '"One touch access ' quorvel-cli set a.rdt --top-short on
expect 'S' quorvel-cli set a.rdt --top-short s
expect '"-- ' quorvel-cli set a.rdt --top-short --
all=$(replies quorvel-cli set a.rdt --top-short '')
[[ $(wc -l <<<"$all") -ge 34 && $all == *"-- Don't Change! --"* && $all != *\\* ]] ||
    { echo "FAIL: all names are not listed as they are: $(paste -sd'|' <<<"$all")" >&2; status=1; }
expect 'Esci Zona' quorvel-cli set a.rdt --bottom-long '"Esci'
expect 'Scegli\ Zona' quorvel-cli set a.rdt --top-long = sce
expect "-- Don't Change! --|-- Non Cambiare! --" quorvel-cli set a.rdt --bottom-short "'--"
expect 'Monitor' quorvel-cli set --top-short mon

# File operands: codeplugs where a codeplug goes, settings files where those
# go, folders everywhere, any file for a list.
expect 'a.rdt|B.RDT|my radio.rdt|sub' quorvel-cli show ''
expect 'a.rdt|B.RDT|my radio.rdt|sub' quorvel-cli show --lang it ''
expect 'club.dat|sub' quorvel-cli apply ''
expect 'a.rdt|B.RDT|my radio.rdt|sub' quorvel-cli apply club.dat ''
expect 'a.rdt|B.RDT|my radio.rdt|sub' quorvel-cli apply --files-from list club.dat ''
expect 'club.dat|sub' quorvel-cli apply --files-from = list ''
expect 'my radio.rdt' quorvel-cli set a.rdt --top-short Monitor my
expect 'a.rdt|B.RDT|my radio.rdt|sub' quorvel-cli export ''
expect 'club.dat|sub' quorvel-cli export a.rdt ''
expect '' quorvel-cli export a.rdt club.dat ''
expect 'a.rdt|B.RDT|club.dat|my radio.rdt|notes.txt|sub|-' quorvel-cli show --files-from ''
expect 'a.rdt|B.RDT|my radio.rdt|sub' quorvel-cli show -- ''

# After "~/" and "$HOME/" (which bash expands only when it runs the
# command): folders there, and codeplugs. "~" stays as typed; a variable is
# replaced by its value.
mkdir -p "$scratch/home/sub dir" "$scratch/home/.hidden"
touch "$scratch/home/x.rdt" "$scratch/home/y.dat"
export HOME=$scratch/home
expect '~/sub dir|~/x.rdt|~/.hidden' quorvel-cli show '~/'
expect '~/sub dir|~/y.dat|~/.hidden' quorvel-cli apply '~/'
expect '~/sub dir' quorvel-cli show '~/s'
expect "$HOME/sub dir|$HOME/x.rdt|$HOME/.hidden" quorvel-cli show '$HOME/'
expect "$HOME/sub dir" quorvel-cli export a.rdt '${HOME}/s'
expect '' quorvel-cli show '$QUORVEL_NO_SUCH_VARIABLE/'

# bash-completion's loader finds the file where the package puts it.
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
    mkdir -p "$scratch/data/bash-completion/completions"
    cp "$completion" "$scratch/data/bash-completion/completions/quorvel-cli"
    loaded=$(XDG_DATA_HOME=$scratch/data bash --norc --noprofile -c '
        source /usr/share/bash-completion/bash_completion
        __load_completion quorvel-cli && complete -p quorvel-cli')
    [[ $loaded == "complete -F _quorvel_cli quorvel-cli" ]] ||
        { echo "FAIL: bash-completion did not load the completion: $loaded" >&2; status=1; }
else
    echo "FAIL: bash-completion is not installed (scripts/install-deps installs it)" >&2
    status=1
fi
[[ $status == 0 ]] && echo "ok: completion"
exit $status
