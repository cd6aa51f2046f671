#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""check_same_flags.py BUILD_LOG BUILD_DIR SOURCE_DIR

The package build's log (dpkg-buildpackage, CMake's compile and link lines)
against the build in BUILD_DIR: each source file the package compiled was
compiled there with the same flags, and the editor and quorvel-cli were
linked with the same flags. So the tests BUILD_DIR ran, ran against code
compiled as the package compiles it.

What may differ: where the files are (include folders, object and
dependency files, the source folder that debug information maps to "."),
-Werror (warnings are errors in CI, never in a distribution's build) and
the static C++ runtime of the build's quorvel-cli (QUORVEL_STATIC_CXX_RUNTIME,
which debian/rules turns off).
"""
import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

COMPILERS = {"c++", "g++", "clang++"}
# Options followed by a path that names a place, not a way of compiling.
PLACES = {"-o", "-MT", "-MF", "-I", "-isystem"}
# Flags one build has and the other need not.
ALLOWED = {"-Werror", "-MD", "-static-libstdc++", "-static-libgcc"}
PREFIX_MAP = re.compile(r"^-ffile-prefix-map=(.+)=\.$")
DEB_HOST_GNU_TYPE = subprocess.run(["dpkg-architecture", "-qDEB_HOST_GNU_TYPE"], capture_output=True,
                                   text=True, check=True).stdout.strip()


def command_tokens(line):
    """The compiler and its arguments, without a launcher such as ccache."""
    tokens = shlex.split(line)
    for i, token in enumerate(tokens):
        if Path(token).name in COMPILERS:
            return tokens[i:]
    return None


def normalised(tokens, top=None, build=None):
    """(source, flags, top, build): the file compiled (None for a link);
    the flags that say how, with the build folder and the top of the sources
    named BUILD and TOP where a flag holds one (QtTest's folders); the top
    of the sources, which the flags map to "."; and the build folder."""
    if top is None:
        top = next((m.group(1) for m in map(PREFIX_MAP.match, tokens) if m), None)
    if top and build is None:
        # debhelper's build folder: obj-<triplet> at the top.
        build = f"{top}/obj-{DEB_HOST_GNU_TYPE}"
    flags, source = [], None
    skip = False
    for i, token in enumerate(tokens):
        if skip:
            skip = False
            continue
        if token in PLACES:
            skip = True
            continue
        if token == "-c":
            source = tokens[i + 1]
            skip = True
            continue
        if token.startswith("-I") or token in ALLOWED:
            continue
        if PREFIX_MAP.match(token):
            token = "-ffile-prefix-map=TOP=."
        elif build and top:
            token = token.replace(build, "BUILD").replace(top, "TOP")
        flags.append(token)
    return source, flags, top, build


def key(source, top, build):
    """A source file by its place in the build folder or in the sources;
    None for a file of neither (CMake's own compiler checks)."""
    for folder, prefix in ((build, "BUILD/"), (top, "")):
        if folder and source.startswith(folder.rstrip("/") + "/"):
            return prefix + source[len(folder.rstrip("/")) + 1:]
    return None


def link_form(flags):
    """A link's options in their order, and what it links in any order."""
    return [f for f in flags if f.startswith("-")], sorted(f for f in flags if not f.startswith("-"))


def package_commands(log):
    compiles, links = {}, {}
    for line in log.read_text(errors="replace").splitlines():
        line = line.strip()
        if "&& " in line:
            line = line.split("&& ", 1)[1]
        if not re.search(r"(^|/)(c|g|clang)\+\+ ", line):
            continue
        tokens = command_tokens(line)
        if not tokens:
            continue
        source, flags, top, build = normalised(tokens)
        if source:
            name = key(source, top, build)
            if name:
                compiles[name] = flags
        else:
            target = tokens[tokens.index("-o") + 1] if "-o" in tokens else None
            if target in ("quorvel", "quorvel-cli"):
                links[target] = flags
    return compiles, links


def build_commands(build_dir, source_dir):
    compiles = {}
    for entry in json.loads((build_dir / "compile_commands.json").read_text()):
        tokens = command_tokens(entry["command"])
        if not tokens:
            continue
        flags = normalised(tokens, str(source_dir), str(build_dir))[1]
        name = key(entry["file"], str(source_dir), str(build_dir))
        if name:
            compiles[name] = flags
    links = {}
    for target, folder in (("quorvel", "src/app"), ("quorvel-cli", "src/cli")):
        link = build_dir / folder / "CMakeFiles" / f"{target}.dir" / "link.txt"
        if link.exists():
            links[target] = normalised(command_tokens(link.read_text().splitlines()[0]), str(source_dir),
                                       str(build_dir))[1]
    return compiles, links


def main():
    log, build_dir, source_dir = Path(sys.argv[1]), Path(sys.argv[2]).resolve(), Path(sys.argv[3]).resolve()
    pkg_compiles, pkg_links = package_commands(log)
    our_compiles, our_links = build_commands(build_dir, source_dir)
    failures = []
    if not pkg_compiles:
        failures.append(f"no compile line in {log}")
    for source, flags in sorted(pkg_compiles.items()):
        if source not in our_compiles:
            failures.append(f"{source}: compiled by the package build, not by {build_dir}")
        elif our_compiles[source] != flags:
            failures.append(f"{source}: the package build compiled it with\n  {' '.join(flags)}\n"
                            f"this build with\n  {' '.join(our_compiles[source])}")
    for target in ("quorvel", "quorvel-cli"):
        if target not in pkg_links:
            failures.append(f"no link of {target} in {log}")
        elif target not in our_links:
            failures.append(f"{target} is not linked in {build_dir}")
        elif link_form(pkg_links[target]) != link_form(our_links[target]):
            failures.append(f"{target}: the package build linked it with\n  {' '.join(pkg_links[target])}\n"
                            f"this build with\n  {' '.join(our_links[target])}")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if failures:
        return 1
    some = pkg_compiles.get("src/model/codeplug.cpp") or next(iter(pkg_compiles.values()))
    print(f"ok: {len(pkg_compiles)} compiles and the 2 links of the package build have "
          f"{build_dir}'s flags, such as: {' '.join(some)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
