// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a fuzz target's checks over saved inputs (seeds and the inputs of
// fixed crashes) without libFuzzer, so that every build keeps them passing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    // Each argument is either a folder, whose regular files not starting with '.' are taken, or a
    // single file; anything else is skipped without a word.
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            for (const auto& entry : fs::directory_iterator(arg)) {
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    inputs.push_back(entry.path());
            }
        } else if (fs::is_regular_file(arg)) {
            inputs.push_back(arg);
        }
    }
    // Sorting fixes the order of the runs, so a failure shows up at the same place on every
    // replay.
    std::sort(inputs.begin(), inputs.end());
    // Finding nothing counts as a failure, so a wrong path cannot pass as an empty run.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        // The whole file is read as raw bytes; a file that cannot be opened replays as an empty
        // input.
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        // A failed check aborts inside the target, so getting past this loop means every input
        // passed.
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
