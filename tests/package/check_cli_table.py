#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""check_cli_table.py TABLE_PROGRAM COMPLETION MANPAGE CLI_DIR SCRATCH

quorvel-cli's own tables of commands and options (printed by TABLE_PROGRAM,
the same tables its parser and --help follow) against the two lists kept by
hand: the bash completion, driven through bash as bash calls it, and the
manual page as man renders it.
- Completion: the first word offers every command and help/version word;
  each command offers exactly its options (and "--" when it takes files);
  after an option that takes a value, the value is offered (a choice's
  choices, files, function names), and that value is not counted as an
  operand, nor is a flag's following word taken for its value.
- Manual page: each command's synopsis names exactly its options ("list"
  standing for the list options); each option has an entry under OPTIONS
  naming exactly the commands that take it, with a value where it takes one
  (a choice's choices as they are), and no entry names an option the
  program does not have.
"""
import os
import re
import subprocess
import sys

table_program, completion, manpage, cli_dir, scratch = map(os.path.abspath, sys.argv[1:6])
# The completion asks quorvel-cli for the function names.
os.environ["PATH"] = cli_dir + os.pathsep + os.environ["PATH"]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


commands = {}   # name -> takes files
globals_ = []
options = {}    # command -> {word: (kind, value)}
list_words = set()
for line in subprocess.run([table_program], check=True, capture_output=True,
                           text=True).stdout.splitlines():
    fields = line.split("\t")
    if fields[0] == "command":
        commands[fields[1]] = fields[2] == "files"
        options.setdefault(fields[1], {})
    elif fields[0] == "global":
        globals_.append(fields[1])
    elif fields[0] == "option":
        options[fields[1]][fields[2]] = (fields[3], fields[4])
    elif fields[0] == "list":
        list_words.add(fields[1])
if not commands or not any(options.values()):
    fail("the table program printed no commands or no options")
all_options = {word: entry for per in options.values() for word, entry in per.items()}

# --- The completion ---------------------------------------------------------
files = os.path.join(scratch, "files")
os.makedirs(os.path.join(files, "sub"), exist_ok=True)
for name in ("a.rdt", "club.dat", "notes.txt"):
    open(os.path.join(files, name), "w").close()

# Asks the completion as an interactive bash would (shared with
# check_completion.sh).
COMPLETE_LINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "complete-line.sh")


def replies(*words):
    """What the completion offers for the line `quorvel-cli WORDS...`, the
    last word the one completed."""
    result = subprocess.run(["bash", "--norc", "--noprofile", COMPLETE_LINE,
                             completion, "quorvel-cli", *words],
                            cwd=files, capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"completing {list(words)}: bash says {result.stderr.strip()}")
    return {w for w in result.stdout.splitlines() if w}


def expect(words, want):
    got = replies(*words)
    if got != set(want):
        fail(f"completing quorvel-cli {' '.join(repr(w) for w in words)}: "
             f"offers {sorted(got)}, the table says {sorted(want)}")


expect([""], list(commands) + globals_)
for command, takes_files in commands.items():
    own = options[command]
    expect([command, "-"], list(own) + (["--"] if takes_files else []))
    operand_start = replies(command, "")
    for word, (kind, value) in own.items():
        if kind == "flag":
            # A flag takes no value: the word after it is an operand.
            after = replies(command, word, "")
            if after != operand_start:
                fail(f"completing after {command} {word}: offers {sorted(after)}, "
                     f"not the first operand's {sorted(operand_start)}: "
                     f"the completion takes {word} for an option with a value")
            continue
        offered = replies(command, word, "")
        if kind == "choice":
            if offered != set(value.split("|")):
                fail(f"completing {command} {word}: offers {sorted(offered)}, "
                     f"the table's choices are {value}")
        elif kind == "file":
            if not {"a.rdt", "club.dat", "notes.txt"} <= offered:
                fail(f"completing {command} {word}: offers {sorted(offered)}, not every file")
        elif kind == "function":
            if "Monitor" not in offered or "Non Assegnato" not in offered:
                fail(f"completing {command} {word}: offers {sorted(offered)[:5]}..., "
                     f"not the function names")
        # The value, given either way, is not an operand.
        for line in ([command, word, "x", ""], [command, word, "=", "x", ""]):
            after = replies(*line)
            if after != operand_start:
                fail(f"completing after {' '.join(line[:-1])}: offers {sorted(after)}, "
                     f"not the first operand's {sorted(operand_start)}: "
                     f"the completion counts {word}'s value as an operand")

# --- The manual page --------------------------------------------------------
rendered = subprocess.run(["man", "-E", "UTF-8", "-l", manpage], check=True,
                          capture_output=True, text=True,
                          env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="1000")).stdout
rendered = re.sub(r".\x08", "", rendered).replace("\u2010", "-").replace("\u2212", "-")


def section(name):
    lines, on = [], False
    for line in rendered.splitlines():
        if re.match(r"^[A-Z]", line):
            on = line.strip() == name
            continue
        if on:
            lines.append(line.expandtabs())
    return lines


OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z0-9][\w-]*)")

# SYNOPSIS: "quorvel-cli COMMAND [...]" a line each; "where list is ...".
synopsis = " ".join(l.strip() if l.strip() else "\n" for l in section("SYNOPSIS"))
list_in_page = set()
for paragraph in synopsis.split("\n"):
    if paragraph.strip().startswith("where list is"):
        list_in_page = set(OPTION.findall(paragraph))
if list_in_page != list_words:
    fail(f"quorvel-cli.1's synopsis: list is {sorted(list_in_page)}, "
         f"the table's list options are {sorted(list_words)}")
for command in commands:
    lines = [p for p in synopsis.split("\n") if p.split()[:2] == ["quorvel-cli", command]]
    if len(lines) != 1:
        fail(f"quorvel-cli.1's synopsis has {len(lines)} lines for {command}")
        continue
    named = set(OPTION.findall(lines[0]))
    if "[list]" in lines[0]:
        named |= list_in_page
    if named != set(options[command]):
        fail(f"quorvel-cli.1's synopsis of {command} names {sorted(named)}, "
             f"the table {sorted(options[command])}")

# OPTIONS: entries at 7 columns, their text at 14; the commands an entry
# applies to stand in parentheses.
entries, current = [], None
for line in section("OPTIONS"):
    if re.match(r"^ {7}-", line):
        if current is None or current["body"]:
            current = {"tags": [], "body": []}
            entries.append(current)
        # A short tag shares its line with the text ("--json (show) Write").
        tag, _, rest = line.strip().partition(" (")
        current["tags"].append(tag)
        if rest:
            current["body"].append("(" + rest)
    elif line.strip() and current is not None:
        current["body"].append(line.strip())
described = {}
for entry in entries:
    body = " ".join(entry["body"])
    named_commands = set()
    for group in re.findall(r"\(([^)]*)\)", body):
        named_commands |= {w.strip() for w in group.split(",")} & set(commands)
    for tag in entry["tags"]:
        words = OPTION.findall(tag)
        value = tag.split()[-1] if not OPTION.fullmatch(tag.split()[-1]) else None
        for word in words:
            described[word] = (named_commands, value)
for word, (kind, value) in all_options.items():
    if word not in described:
        fail(f"quorvel-cli.1 has no OPTIONS entry for {word}")
        continue
    page_commands, page_value = described[word]
    want = {c for c in commands if word in options[c]}
    if page_commands != want:
        fail(f"quorvel-cli.1 gives {word} to {sorted(page_commands)}, the table to {sorted(want)}")
    if (page_value is None) != (kind == "flag"):
        fail(f"quorvel-cli.1 shows {word} with value {page_value!r}; in the table it is a {kind}")
    if kind == "choice" and page_value != value:
        fail(f"quorvel-cli.1 shows {word} {page_value}, the table {word} {value}")
for word, (page_commands, _) in described.items():
    if word in globals_:
        if page_commands:
            fail(f"quorvel-cli.1 gives {word} to {sorted(page_commands)}; it is no command's")
    elif word not in all_options:
        fail(f"quorvel-cli.1 describes {word}, which quorvel-cli does not have")
for word in globals_:
    if word.startswith("-") and word not in described:
        fail(f"quorvel-cli.1 has no OPTIONS entry for {word}")

if failures:
    sys.exit(1)
print(f"ok: the completion and quorvel-cli.1 agree with the table "
      f"({len(commands)} commands, {len(all_options)} options)")
