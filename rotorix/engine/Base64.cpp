#include "Base64.h"

#include "Base64Avx2.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace rotorix {
namespace {

// Payloads of a MiB and more pass through here on every /rxAPI call, and OpenSSL's codec (with a
// separate pass to check the alphabet) was most of that call's cost; these tables do both in one pass.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kInvalid = 1u << 24;

// kDecode[k][c]: the 6 bits of character c at place k of a quartet, already shifted into the 24-bit group;
// kInvalid for a character outside the alphabet.
using DecodeTable = std::array<std::uint32_t, 256>;
constexpr std::array<DecodeTable, 4> kDecode = [] {
    std::array<DecodeTable, 4> tables{};
    for (std::size_t k = 0; k < 4; ++k) {
        tables[k].fill(kInvalid);
        for (std::uint32_t v = 0; v < kAlphabet.size(); ++v) {
            tables[k][static_cast<unsigned char>(kAlphabet[v])] = v << (18 - 6 * k);
        }
    }
    return tables;
}();

// kEncode[12 bits]: their two characters, first one in the low byte.
constexpr std::array<std::uint16_t, 4096> kEncode = [] {
    std::array<std::uint16_t, 4096> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(kAlphabet[i >> 6]) |
                                              static_cast<unsigned char>(kAlphabet[i & 63]) << 8);
    }
    return table;
}();

std::uint32_t quartet(std::uint32_t chars) {
    const auto at = [chars](std::size_t k) { return kDecode[k][(chars >> (8 * k)) & 0xFF]; };
    return at(0) | at(1) | at(2) | at(3);
}

std::uint64_t load64(const void* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint32_t load32(const void* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Four characters for the 24-bit group, first character in the low byte.
std::uint32_t charsOf(std::uint32_t group) {
    return kEncode[group >> 12] | std::uint32_t{kEncode[group & 0xFFF]} << 16;
}

} // namespace

std::size_t Base64::encodedSize(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4 * 3 - 3)) {
        throw RotorixError("value too large for Base64");
    }
    return 4 * ((size + 2) / 3);
}

// Little-endian loads and stores of whole words: two groups of three bytes per step in the bulk.
static_assert(std::endian::native == std::endian::little);

void Base64::encodeInto(const std::uint8_t* bytes, std::size_t size, char* out) {
    std::size_t i = 0;
    if (base64avx2::available()) {
        i = base64avx2::encodeBlocks(bytes, size, out);
        out += i / 3 * 4;
    }
    for (; i + 8 <= size; i += 6, out += 8) {
        const std::uint64_t w = __builtin_bswap64(load64(bytes + i)); // big-endian: first byte on top
        const std::uint64_t chars = charsOf(static_cast<std::uint32_t>(w >> 40)) |
                                    std::uint64_t{charsOf(static_cast<std::uint32_t>(w >> 16) & 0xFFFFFF)}
                                        << 32;
        std::memcpy(out, &chars, sizeof chars);
    }
    for (; i + 3 <= size; i += 3, out += 4) {
        const std::uint32_t chars =
            charsOf(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
        std::memcpy(out, &chars, sizeof chars);
    }
    if (const std::size_t rest = size - i; rest > 0) {
        const std::uint32_t chars =
            charsOf(std::uint32_t{bytes[i]} << 16 | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0));
        std::memcpy(out, &chars, sizeof chars);
        out[3] = '=';
        if (rest == 1) {
            out[2] = '=';
        }
        out += 4;
    }
    *out = '\0';
}

std::string Base64::encode(const Bytes& bytes) {
    std::string out(encodedSize(bytes.size()) + 1, '\0');
    encodeInto(bytes.data(), bytes.size(), out.data());
    out.pop_back();
    return out;
}

Bytes Base64::decode(std::string_view text) {
    Bytes out;
    decodeInto(text, out);
    return out;
}

void Base64::decodeInto(std::string_view text, Bytes& out) {
    if (text.size() % 4 != 0) {
        throw RotorixError("malformed Base64: length is not a multiple of 4");
    }
    if (text.empty()) {
        out.clear();
        return;
    }
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    out.resize(text.size() / 4 * 3 + 2); // two spare bytes for the last whole-word store
    std::uint8_t* to = out.data();
    const char* from = text.data();
    const char* const lastQuartet = from + text.size() - 4;
    if (base64avx2::available()) {
        const std::size_t done = base64avx2::decodeBlocks(from, text.size(), to);
        from += done;
        to += done / 4 * 3;
    }
    std::uint32_t seen = 0;
    for (; from < lastQuartet; from += 4, to += 3) {
        const std::uint32_t group = quartet(load32(from));
        seen |= group;
        const std::uint32_t bytes = __builtin_bswap32(group << 8); // its three bytes first, then a spare
        std::memcpy(to, &bytes, sizeof bytes);
    }
    // The padding of the last quartet is read as "A"s, which add nothing, and cut off below.
    std::uint32_t last = load32(lastQuartet);
    for (std::size_t k = 4 - padding; k < 4; ++k) {
        last = (last & ~(0xFFu << (8 * k))) | std::uint32_t{'A'} << (8 * k);
    }
    const std::uint32_t group = quartet(last);
    seen |= group;
    to[0] = static_cast<std::uint8_t>(group >> 16);
    to[1] = static_cast<std::uint8_t>(group >> 8);
    to[2] = static_cast<std::uint8_t>(group);
    if (seen & kInvalid) {
        throw RotorixError("malformed Base64: invalid character");
    }
    out.resize(out.size() - 2 - padding);
}

} // namespace rotorix
