// A whole-file editor's apply: open, lock, read all 262,709 bytes, change the
// four slots in memory, write all of them back, close.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_peer TS BS TL BL FILE...\n");
        return 2;
    }
    // Offsets in argument order TS BS TL BL: top short 8999, bottom short 9001, top long 9000,
    // bottom long 9002.
    const std::size_t offsets[4] = {8999, 9001, 9000, 9002};
    unsigned char codes[4];
    for (int i = 0; i < 4; ++i)
        codes[i] = static_cast<unsigned char>(std::strtoul(argv[1 + i], nullptr, 16));
    // One buffer for every file; pread must return all 262,709 bytes, so a shorter file fails.
    std::vector<unsigned char> image(262709);
    int status = 0;
    for (int f = 5; f < argc; ++f) {
        const int fd = ::open(argv[f], O_RDWR | O_CLOEXEC);
        // Any failure sets status 1 and the loop goes on to the next file; close releases the
        // lock.
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            ::pread(fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size())) {
            status = 1;
        } else {
            for (int i = 0; i < 4; ++i)
                image[offsets[i]] = codes[i];
            // The whole image is written back although only four bytes differ.
            if (::pwrite(fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size()))
                status = 1;
        }
        if (fd >= 0)
            ::close(fd);
    }
    return status;
}
