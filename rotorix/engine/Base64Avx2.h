// The bulk of Base64 with AVX2, 24 bytes to 32 characters per step, for processors that have it; the
// caller does the rest (and everything on processors without AVX2) with the table codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rotorix::base64avx2 {

bool available();

// Encodes whole 24-byte blocks while at least 28 bytes are left (each step reads 4 bytes ahead);
// returns the bytes consumed, a multiple of 24. out gets 4/3 as many characters.
std::size_t encodeBlocks(const std::uint8_t* bytes, std::size_t size, char* out);

// Decodes whole 32-character blocks of the alphabet (no padding) while at least 40 characters are left
// (each step writes 8 bytes ahead); stops before the first block with any other character, which the
// caller's strict decoder then refuses. Returns the characters consumed, a multiple of 32.
std::size_t decodeBlocks(const char* text, std::size_t length, std::uint8_t* out);

} // namespace rotorix::base64avx2
