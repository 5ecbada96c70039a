// Shared byte values: made from text, Base64 text or bytes, and read back in any of these forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

class IString {
public:
    virtual ~IString() = default;
    virtual std::string asPlain() const = 0;
    virtual std::string asBase64() const = 0;
    virtual TBytes asBytes() const = 0;
};
using IStringPtr = std::shared_ptr<IString>;

class TBase64String : public IString {
public:
    TBase64String() = default;
    // _encoded: _val is Base64 text to decode; otherwise its UTF-8 bytes are the value.
    TBase64String(std::string_view _val, bool _encoded);
    TBase64String(const TBytes& _val, bool _encoded);

    static IStringPtr create(std::string_view _val, bool _encoded) {
        return std::make_shared<TBase64String>(_val, _encoded);
    }
    static IStringPtr create(const TBytes& _val, bool _encoded) {
        return std::make_shared<TBase64String>(_val, _encoded);
    }

    std::string asPlain() const override { return StringVal(); }
    std::string asBase64() const override { return Base64Val(); }
    TBytes asBytes() const override { return FValue; }

    std::string StringVal() const { return std::string(FValue.begin(), FValue.end()); }
    void setStringVal(std::string_view v) { FValue.assign(v.begin(), v.end()); }
    std::string Base64Val() const;
    void setBase64Val(std::string_view v);
    const TBytes& BytesVal() const { return FValue; }
    void setBytesVal(const TBytes& v) { FValue = v; }

private:
    TBytes FValue;
};

// Base64 with the standard alphabet and "=" padding.
class TBase64 {
public:
    // One line, no breaks.
    static std::string encode(const std::uint8_t* data, size_t len);
    static std::string encode(const TBytes& b) { return encode(b.data(), b.size()); }
    static std::string encode(std::string_view s) {
        return encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    // Broken into lines of `width` characters joined by CR LF, nothing after the last line.
    static std::string encodeLines(std::string_view s, size_t width = 76);
    // Skips every character outside the alphabet ("=", line breaks, quotes, blanks) and decodes
    // the rest in groups of four; a trailing group of 2 or 3 yields 1 or 2 bytes, a lone one nothing.
    static TBytes decode(std::string_view text);
    static std::string decodeToString(std::string_view text);
    // True only for canonical Base64: the alphabet, "=" padding, nothing else (the empty text too).
    static bool isStrict(std::string_view text);
};
