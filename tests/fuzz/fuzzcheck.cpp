// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzzcheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <unistd.h>

const std::string& ScratchDir() {
    // Memory-backed when possible: the safe save syncs every file it writes.
    // Never destroyed, so the clean-up at exit can still name it.
    static const std::string* const dir = [] {
        std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/quorvel-fuzz-XXXXXX"
                                                              : "/tmp/quorvel-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        std::atexit([] { std::filesystem::remove_all(ScratchDir()); });
        return new std::string(pattern);
    }();
    return *dir;
}

bool WriteWhole(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}
