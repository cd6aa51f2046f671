// Shared bits of the fuzz targets: a scratch folder, files, and a check that
// stops the run with the input that broke it.
#pragma once

#include "codeplug.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// A folder of this process for the files each input becomes.
const std::string& ScratchDir();

bool WriteWhole(const std::string& path, const void* data, std::size_t size);
std::string ReadWhole(const std::string& path);

// An editor whose selectors are four numbers and whose boxes are counted.
class FuzzEditor : public CButtonEditor {
public:
    std::array<int, 4> positions = {};
    int messages = 0;
    int notices = 0;

    int Position(int slot) const { return positions[Index(slot)]; }

protected:
    int GetSelectorPosition(int slot) const override { return positions[Index(slot)]; }
    void SetSelectorPosition(int slot, int p) override {
        FUZZ_CHECK(p >= 0 && p < 34);
        positions[Index(slot)] = p;
    }
    int GetSelectorCount(int) const override { return 34; }
    void SetCodeplugName(const std::string&) override {}
    void ShowNotice(const std::string&) override { ++notices; }
    void ShowMessage(const std::string&) override { ++messages; }
    int GetLanguage() const override { return 0; }

private:
    static std::size_t Index(int slot) {
        FUZZ_CHECK(slot >= SLOT_TOP_SHORT && slot <= SLOT_BOTTOM_LONG);
        return static_cast<std::size_t>(slot - SLOT_TOP_SHORT);
    }
};
