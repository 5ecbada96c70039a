/*
 * Loads named test values from a text file and turns them into bytes, and rebuilds a fixed key
 * from a pattern. The constructor reads the file once into a map. After that, text() and hex()
 * only look names up in that map and throw when a name is missing. sha256 and toHex are free
 * helpers, so a test can compare a digest with a hex string read from the file.
 */
#include "VectorFile.h"

#include <openssl/evp.h>

#include <fstream>
#include <regex>
#include <stdexcept>

namespace rotorix::test {

VectorFile::VectorFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    // A line counts only if the whole line matches: the name uses letters, digits and dots, and
    // the value has no whitespace. Any other line is skipped. When a name appears twice, the later
    // value overwrites the earlier one.
    const std::regex line(R"(^vector\.([A-Za-z0-9.]+) = (\S+)$)");
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (std::regex_match(text, m, line)) {
            values_[m[1]] = m[2];
        }
    }
}

const std::string& VectorFile::text(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) {
        throw std::runtime_error("FORMAT.md has no vector." + name);
    }
    return it->second;
}

Bytes VectorFile::hex(const std::string& name) const {
    const std::string& t = text(name);
    Bytes out;
    // Characters are read in pairs, and an odd last character is dropped, so "0a1" gives the
    // single byte 0x0a.
    for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(t.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The key is built as 6 fixed bytes, then 0 to 255, then 1, 2, 3, then two 256-byte rows, then
// 0xA0 to 0xBF, which makes 809 bytes in all.
Bytes VectorFile::vectorKey() {
    Bytes key{0x57, 0x57, 0x7B, 0x43, 0x43, 0x5B};
    for (int i = 0; i < 256; ++i) {
        key.push_back(static_cast<std::uint8_t>(i));
    }
    key.insert(key.end(), {1, 2, 3});
    for (int r = 0; r < 2; ++r) {
        for (int j = 0; j < 256; ++j) {
            // Row r holds (j·(2r+3) + 17·(r+1)) mod 256. For r=0 this gives 17, 20, 23 and so on;
            // for r=1 it gives 34, 39, 44 and so on.
            key.push_back(static_cast<std::uint8_t>((j * (2 * r + 3) + 17 * (r + 1)) % 256));
        }
    }
    for (int i = 0; i < 32; ++i) {
        key.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    return key;
}

Bytes sha256(const Bytes& data) {
    Bytes out(32);
    unsigned int len = 0;
    // The written length is not checked, because the 32-byte buffer already fits a SHA-256 digest.
    // Only a failing call throws.
    if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return out;
}

// Each byte becomes two lowercase digits, high nibble first, so 0xA5 gives "a5".
std::string toHex(const Bytes& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : data) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

} // namespace rotorix::test
