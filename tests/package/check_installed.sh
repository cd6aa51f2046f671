#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_installed.sh DEBDIR SOURCE_DIR SCRATCH [BUILD_DIR]
# What the package build did and what its packages do once unpacked: the
# build's log shows the tests run and passed, or, where the package was
# built without them (nocheck), BUILD_DIR, whose tests this suite runs,
# compiled and linked every file as the package build did; quorvel-cli
# unpacked alone (dpkg -x into a root of its own) works on a codeplug; and
# the autopkgtest scripts of debian/tests run against the unpacked
# programs, as autopkgtest would run them against installed ones.
set -uo pipefail
debdir=$1 source=$2 scratch=$3 build=${4:-}
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)

log=$debdir/build.log
tests=(model_tst_codeplug model_tst_catalogue cli_tst_cli cli_tst_cliargs package_cli_codeplug)
# The .buildinfo records the build's options.
if grep -qE '^ DEB_BUILD_OPTIONS="([^"]* )?nocheck[ "]' "$debdir/quorvel_${version}_$arch.buildinfo"; then
    # Built without the tests: they are this suite's, in BUILD_DIR, which
    # compiled and linked every file with the package build's flags.
    if [[ -z $build ]]; then
        fail "the package was built without its tests, and no build that ran them is named"
    else
        grep -qE 'tests passed|tests failed' "$log" && fail "the package build ran tests, though built with nocheck"
        "$source/tests/package/check_same_flags.py" "$log" "$build" "$source" ||
            fail "the package build's flags are not those of $build, whose tests this suite runs"
        listed=$(cd "$build" && ctest -N)
        for test in "${tests[@]}"; do
            grep -qE "Test +#[0-9]+: $test\$" <<<"$listed" || fail "$build has no test $test"
        done
    fi
else
    # The tests ran in the package build, and all passed.
    grep -q '^100% tests passed, 0 tests failed out of [1-9]' "$log" ||
        fail "the build log shows no passing test run: $(grep -E 'tests passed|tests failed' "$log")"
    for test in "${tests[@]}"; do
        grep -qE "Test +#[0-9]+: $test \\.+ +Passed" "$log" || fail "the build log does not show $test passed"
    done
fi

rm -rf "$scratch"
mkdir -p "$scratch/cli-root" "$scratch/root"
# quorvel-cli alone, on a system that has only what it depends on.
dpkg -x "$debdir/quorvel-cli_${version}_$arch.deb" "$scratch/cli-root"
[[ ! -e $scratch/cli-root/usr/bin/quorvel ]] || fail "quorvel-cli brings the editor"
(cd "$source" && AUTOPKGTEST_TMP=$scratch/cli-tmp QUORVEL_CLI=$scratch/cli-root/usr/bin/quorvel-cli \
    debian/tests/cli) || fail "debian/tests/cli on quorvel-cli unpacked alone"

# The editor: started under xvfb-run with a codeplug, closed with Escape.
dpkg -x "$debdir/quorvel_${version}_$arch.deb" "$scratch/root"
(cd "$source" && AUTOPKGTEST_TMP=$scratch/editor-tmp QUORVEL=$scratch/root/usr/bin/quorvel \
    debian/tests/editor) || fail "debian/tests/editor on the unpacked editor"

[[ $status == 0 ]] && echo "ok: the build's tests, quorvel-cli alone, the autopkgtests by hand"
exit $status
