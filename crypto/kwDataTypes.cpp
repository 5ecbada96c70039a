/*
 * Implements the byte holder's conversions and a Base64 codec. TBase64String keeps only raw bytes
 * in FValue: Base64 text is decoded on the way in and encoded again on the way out. Encoding goes
 * through OpenSSL's EVP_EncodeBlock, while decoding is a lenient hand-written loop that drops
 * characters outside the alphabet. isStrict detects non-canonical text by checking that decoding
 * and then encoding gives back the same text.
 */
#include "kwDataTypes.h"

#include <openssl/evp.h>

TBase64String::TBase64String(std::string_view _val, bool _encoded) {
    if (_encoded)
        FValue = TBase64::decode(_val);
    else
        setStringVal(_val);
}

TBase64String::TBase64String(const TBytes& _val, bool _encoded) {
    // With _encoded the bytes are read as Base64 characters and decoded; otherwise they are stored
    // as they are.
    if (_encoded)
        FValue = TBase64::decode(std::string_view(reinterpret_cast<const char*>(_val.data()), _val.size()));
    else
        FValue = _val;
}

std::string TBase64String::Base64Val() const {
    return TBase64::encode(FValue);
}
void TBase64String::setBase64Val(std::string_view v) {
    FValue = TBase64::decode(v);
}

std::string TBase64::encode(const std::uint8_t* data, size_t len) {
    if (len == 0)
        return {};
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes; e.g. len 5 gives 4*(7/3)+1 = 9, and the result is cut to n = 8.
    std::string out(4 * ((len + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(len));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string TBase64::encodeLines(std::string_view s, size_t width) {
    std::string flat = encode(s);
    std::string out;
    // Each line after the first adds two characters of CR LF.
    out.reserve(flat.size() + 2 * (flat.size() / width));
    for (size_t i = 0; i < flat.size(); i += width) {
        if (i)
            out += "\r\n";
        out.append(flat, i, width);
    }
    return out;
}

namespace {
// Maps an alphabet character to 0..63 and anything else, "=" included, to -1 so decode skips it.
int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

// Hand-written: OpenSSL's decoders refuse stray characters, which these texts may hold.
TBytes TBase64::decode(std::string_view text) {
    TBytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int n = 0;
    for (unsigned char c : text) {
        int v = sextet(c);
        if (v < 0)
            continue;
        // Six bits per character; after four characters acc holds 24 bits, which are emitted as
        // three bytes.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        if (++n == 4) {
            out.push_back(static_cast<std::uint8_t>(acc >> 16));
            out.push_back(static_cast<std::uint8_t>(acc >> 8));
            out.push_back(static_cast<std::uint8_t>(acc));
            acc = 0;
            n = 0;
        }
    }
    // A leftover group carries 12 or 18 bits; e.g. "QQ==" leaves n=2, acc=16*64+16=1040, and
    // 1040>>4 gives the single byte 65.
    if (n == 2) {
        out.push_back(static_cast<std::uint8_t>(acc >> 4));
    } else if (n == 3) {
        out.push_back(static_cast<std::uint8_t>(acc >> 10));
        out.push_back(static_cast<std::uint8_t>(acc >> 2));
    }
    return out;
}

std::string TBase64::decodeToString(std::string_view text) {
    TBytes b = decode(text);
    return std::string(b.begin(), b.end());
}

bool TBase64::isStrict(std::string_view text) {
    // Decoding skips foreign characters and stray bits; only a canonical text encodes back to itself.
    return text.size() % 4 == 0 && encode(decode(text)) == text;
}
