// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the tests' codeplug (fixtures.h) with the slot codes 05 0D 58 00 to
// the file named, for the screen test of the Windows editor.
#include "fixtures.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const fixture::Bytes image = fixture::MakeCodeplug({0x05, 0x0D, 0x58, 0x00});
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f)
        return 1;
    const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
