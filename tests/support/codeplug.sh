# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the shell tests: the DfuSe layout of a codeplug as the radio's
# programming software writes it (the same bytes as dfuse.h).

# codeplug_header: the 293 bytes before the element's data. The 11-byte file
# prefix: "DfuSe", version 1, the image size 262,437 (little endian: to the
# element's end), one target. The 274-byte target prefix: "Target",
# alternate setting 0, no name (4 bytes of 0 and 255 bytes of name), the
# target's size 262,152 (its element with header), one element. The element's
# header: address 0, size 262,144.
codeplug_header() {
    printf 'DfuSe\001\045\001\004\000\001'
    printf 'Target\000\000\000\000\000'
    head -c 255 /dev/zero
    printf '\010\000\004\000\001\000\000\000'
    printf '\000\000\000\000\000\000\004\000'
}

# codeplug_image [FILLER]: a whole codeplug of 262,709 bytes: the header, the
# element's 262,144 bytes and the 272 bytes after it, all FILLER repeated
# (zeros without one).
codeplug_image() {
    codeplug_header
    if [ -n "${1:-}" ]; then
        # (yes ends by SIGPIPE; not a failure under pipefail.)
        { yes "$1" || true; } | head -c $((262144 + 272))
    else
        head -c $((262144 + 272)) /dev/zero
    fi
}
