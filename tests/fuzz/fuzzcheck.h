// SPDX-License-Identifier: GPL-3.0-or-later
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
