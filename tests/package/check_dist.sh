#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_dist.sh VERSION SOURCE_DIR SCRATCH
# The release tarball as `make dist` makes it (scripts/make-dist, from the
# commit checked out): its SHA-256 file checks, it unpacks into
# quorvel-VERSION/ with NEWS, the licence and the Debian packaging, and the
# tree unpacked configures and builds quorvel-cli on its own (no Qt, no
# tests), which then says its version. Outside a git checkout there is no
# tarball to make: skipped (77).
set -uo pipefail
version=$1 source=$2 scratch=$3

git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1 ||
    { echo "skipped: $source is not a git checkout"; exit 77; }
rm -rf "$scratch"
mkdir -p "$scratch"
"$source/scripts/make-dist" "$scratch/dist" || { echo "FAIL: make-dist failed" >&2; exit 1; }
name=quorvel-$version
(cd "$scratch/dist" && sha256sum --quiet -c "$name.tar.xz.sha256") ||
    { echo "FAIL: $name.tar.xz.sha256 does not check" >&2; exit 1; }
tar -C "$scratch" -xJf "$scratch/dist/$name.tar.xz" || { echo "FAIL: the tarball does not unpack" >&2; exit 1; }
for file in CMakeLists.txt NEWS LICENSE README.md debian/changelog src/cli/main.cpp; do
    [[ -f $scratch/$name/$file ]] || { echo "FAIL: $name.tar.xz has no $file" >&2; exit 1; }
done
tree=$scratch/$name
cmake -S "$tree" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release \
    -DQUORVEL_BUILD_EDITOR=OFF -DQUORVEL_BUILD_TESTS=OFF >"$scratch/build.log" 2>&1 &&
    cmake --build "$scratch/build" --target quorvel-cli >>"$scratch/build.log" 2>&1 ||
    { tail -n 40 "$scratch/build.log" >&2; echo "FAIL: the tarball's quorvel-cli does not build" >&2; exit 1; }
said=$("$scratch/build/src/cli/quorvel-cli" --version | head -n1)
[[ $said == "quorvel-cli $version" ]] ||
    { echo "FAIL: the tarball's quorvel-cli says \"$said\"" >&2; exit 1; }
echo "ok: $name.tar.xz builds quorvel-cli, which says \"$said\""
