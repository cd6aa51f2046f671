// SPDX-License-Identifier: GPL-3.0-or-later
// The DfuSe layout of a codeplug as the radio's programming software writes
// it, for fixtures on every system (header only, no Qt): the 11-byte file
// prefix, one 274-byte target prefix, one element (an 8-byte header and
// 262,144 bytes of image), then 272 more bytes to the file's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dfuse {

inline constexpr std::size_t FILE_PREFIX_SIZE = 11;
inline constexpr std::size_t TARGET_PREFIX_SIZE = 274;
inline constexpr std::size_t ELEMENT_HEADER_SIZE = 8;
inline constexpr std::size_t ELEMENT_SIZE = 262144;
// What the file prefix's size field holds: everything up to the element's end.
inline constexpr std::size_t IMAGE_SIZE =
    FILE_PREFIX_SIZE + TARGET_PREFIX_SIZE + ELEMENT_HEADER_SIZE + ELEMENT_SIZE;
inline constexpr std::size_t TRAILER_SIZE = 272;
static_assert(IMAGE_SIZE == 262437 && IMAGE_SIZE + TRAILER_SIZE == 262709);

// Where the element's data starts: the bytes before it, as CodeplugHeader()
// gives them.
inline constexpr std::size_t HEADER_SIZE =
    FILE_PREFIX_SIZE + TARGET_PREFIX_SIZE + ELEMENT_HEADER_SIZE;

// The 293 bytes before the element's data: "DfuSe", version 1, the image
// size, one target; "Target", alternate setting 0, no name, the target's
// size (its element with header) and one element; the element's address
// and size.
inline std::string CodeplugHeader() {
    std::string bytes;
    const auto little32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    bytes += "DfuSe";
    bytes.push_back('\x01');
    little32(static_cast<std::uint32_t>(IMAGE_SIZE));
    bytes.push_back('\x01');
    bytes += "Target";
    bytes.push_back('\x00');
    little32(0);
    bytes.append(255, '\0');
    little32(static_cast<std::uint32_t>(ELEMENT_HEADER_SIZE + ELEMENT_SIZE));
    little32(1);
    little32(0);
    little32(static_cast<std::uint32_t>(ELEMENT_SIZE));
    return bytes;
}

} // namespace dfuse
