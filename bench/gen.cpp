// SPDX-License-Identifier: GPL-3.0-or-later
// Writes COUNT codeplugs of 262,709 bytes into DIR (cp000000.rdt...), and
// two lists of their paths: DIR/list (one a line) and DIR/list0 (NUL after
// each). Each file starts with the codeplug prefix ("DfuSe" at 0, "Target"
// at 11) and holds different filler; the four slot bytes cycle through
// known codes and one code outside the catalogue (0x99).
//   bench_gen [--sparse] DIR COUNT
// --sparse: each file is only made 262,709 bytes long (ftruncate, as
// `truncate -s 262709` does) and given its prefix and 4 slot bytes, so it
// takes two pages of storage instead of 257 KiB.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t CODEPLUG_SIZE = 262709;
constexpr off_t FIRST_SLOT = 8999;
constexpr unsigned char SLOT_CODES[] = {0x00, 0x05, 0x50, 0x02, 0x56, 0x99, 0x0E};
constexpr unsigned char PREFIX[] = {'D', 'f', 'u', 'S', 'e', 0,   0,   0,  0,
                                    0,   0,   'T', 'a', 'r', 'g', 'e', 't'};

bool WriteAll(int fd, const unsigned char* data, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n <= 0)
            return false;
        data += n, size -= static_cast<std::size_t>(n), at += n;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const bool sparse = argc == 4 && std::strcmp(argv[1], "--sparse") == 0;
    if (argc != (sparse ? 4 : 3)) {
        std::fprintf(stderr, "usage: bench_gen [--sparse] DIR COUNT\n");
        return 2;
    }
    const std::string dir = argv[sparse ? 2 : 1];
    const long count = std::strtol(argv[sparse ? 3 : 2], nullptr, 10);
    std::vector<unsigned char> image(sparse ? 0 : CODEPLUG_SIZE);
    std::FILE* list = std::fopen((dir + "/list").c_str(), "w");
    std::FILE* list0 = std::fopen((dir + "/list0").c_str(), "w");
    if (!list || !list0) {
        std::perror(dir.c_str());
        return 1;
    }
    for (long n = 0; n < count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/cp%06ld.rdt", n);
        const std::string path = dir + name;
        unsigned char slots[4];
        for (std::size_t i = 0; i < 4; ++i)
            slots[i] = SLOT_CODES[(static_cast<std::size_t>(n) + i) % sizeof SLOT_CODES];
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0;
        if (ok && sparse) {
            ok = ::ftruncate(fd, CODEPLUG_SIZE) == 0 && WriteAll(fd, PREFIX, sizeof PREFIX, 0) &&
                 WriteAll(fd, slots, 4, FIRST_SLOT);
        } else if (ok) {
            for (std::size_t i = 0; i < image.size(); ++i)
                image[i] = static_cast<unsigned char>((i * 31 + static_cast<std::size_t>(n)) >> 3);
            std::memcpy(image.data(), PREFIX, sizeof PREFIX);
            std::memcpy(&image[FIRST_SLOT], slots, 4);
            ok = WriteAll(fd, image.data(), image.size(), 0);
        }
        if (fd >= 0 && ::close(fd) != 0)
            ok = false;
        if (!ok) {
            std::perror(path.c_str());
            return 1;
        }
        std::fprintf(list, "%s\n", path.c_str());
        std::fprintf(list0, "%s%c", path.c_str(), '\0');
    }
    if (std::fclose(list) != 0 || std::fclose(list0) != 0) {
        std::perror(dir.c_str());
        return 1;
    }
    return 0;
}
