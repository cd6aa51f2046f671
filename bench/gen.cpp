// Writes COUNT codeplugs of 262,709 bytes into DIR: cp00000.rdt, cp00001.rdt...
// Each holds different filler bytes and zero in the four button slots.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_gen DIR COUNT\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    std::vector<unsigned char> image(262709);
    for (long n = 0; n < count; ++n) {
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<unsigned char>((i * 31 + static_cast<std::size_t>(n)) >> 3);
        for (std::size_t slot = 8999; slot <= 9002; ++slot)
            image[slot] = 0;
        char name[32];
        std::snprintf(name, sizeof name, "/cp%05ld.rdt", n);
        std::FILE* f = std::fopen((dir + name).c_str(), "wb");
        if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size() ||
            std::fclose(f) != 0) {
            std::perror(name);
            return 1;
        }
    }
    return 0;
}
