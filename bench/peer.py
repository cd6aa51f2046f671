#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The script a user would write to patch the four slot bytes of many
codeplugs: open each file, seek, write, in one process.

    peer.py CODES (--files-from LIST | FILE...)

CODES is eight hex digits, the bytes for offsets 8999..9002."""
import sys


def main(argv):
    codes = bytes.fromhex(argv[1])
    if argv[2] == "--files-from":
        with open(argv[3]) as listing:
            paths = [line.rstrip("\n") for line in listing]
    else:
        paths = argv[2:]
    for path in paths:
        with open(path, "r+b") as f:
            f.seek(8999)
            f.write(codes)


if __name__ == "__main__":
    main(sys.argv)
