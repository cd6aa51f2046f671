// The least a batch apply can do per file: open, lock, ask the length, one
// positioned write per slot, close. CODES are four hex bytes in the order
// top short, bottom short, top long, bottom long.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_floor TS BS TL BL FILE...\n");
        return 2;
    }
    const off_t offsets[4] = {8999, 9001, 9000, 9002};
    unsigned char codes[4];
    for (int i = 0; i < 4; ++i)
        codes[i] = static_cast<unsigned char>(std::strtoul(argv[1 + i], nullptr, 16));
    int status = 0;
    for (int f = 5; f < argc; ++f) {
        const int fd = ::open(argv[f], O_RDWR | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 ||
            st.st_size != 262709) {
            status = 1;
        } else {
            for (int i = 0; i < 4; ++i) {
                if (::pwrite(fd, &codes[i], 1, offsets[i]) != 1)
                    status = 1;
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    return status;
}
