// Rotor-cipher keys: a raw form (stored, exchanged) and a clear form (what encrypts).
#pragma once

#include "kwDataTypes.h"

#include <memory>
#include <string>

// A key with two forms: raw as stored or exchanged, and clear as used to encrypt. Each is
// available as Base64 text or bytes, along with the password that opened it.
class Ikey {
public:
    virtual ~Ikey() = default;
    virtual std::string asRawString() const = 0;
    virtual std::string asKeyString() const = 0;
    virtual TBytes asRawBytes() const = 0;
    virtual TBytes asKeyBytes() const = 0;
    virtual std::string getPassword() const = 0;
};
using IkeyPtr = std::shared_ptr<const Ikey>;

class TRotorixKey : public Ikey {
public:
    explicit TRotorixKey(const std::string& _key); // plain key from Base64 text
    explicit TRotorixKey(const TBytes& _key);      // plain key from bytes
    TRotorixKey(const std::string& _raw, const std::string& _key, const std::string& _pass);
    TRotorixKey(const TBytes& _raw, const TBytes& _key, const std::string& _pass);

    // Forwards any constructor's arguments and returns the new key as a shared const Ikey.
    template <class... A> static IkeyPtr create(const A&... a) { return std::make_shared<TRotorixKey>(a...); }

    std::string asRawString() const override;
    std::string asKeyString() const override;
    TBytes asRawBytes() const override { return FRawKey; }
    TBytes asKeyBytes() const override { return FClearKey; }
    std::string getPassword() const override { return FPassword; }

    // References to the held bytes, unlike asRawBytes and asKeyBytes, which return copies.
    const TBytes& Raw() const { return FRawKey; }
    const TBytes& Key() const { return FClearKey; }

private:
    // Stays empty for a plain key.
    std::string FPassword;
    TBytes FRawKey;
    TBytes FClearKey;
};
