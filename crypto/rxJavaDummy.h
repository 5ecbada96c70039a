// Placeholder of a native bridge to the cipher: every operation answers empty, and it is never available.
#pragma once

#include "kwDataTypes.h"
#include "rxToolSecrets.h"

#include <cstdint>
#include <string>

class TrxJava {
public:
    TrxJava() = delete;

    // The same operations as TrxWinCmd; the way of passing secrets is taken and ignored.
    static std::string extractKey(const std::string& _rawKey, const std::string& _pass, TrxSecrets = {});
    static std::string generateKey(const std::string& _pass, std::int32_t _rotors, std::int32_t _notches,
                                   TrxSecrets = {});
    static IStringPtr encrypt(const std::string& _key, const std::string& _pass, const IStringPtr& _text,
                              TrxSecrets = {});
    static IStringPtr decrypt(const std::string& _key, const std::string& _pass, const IStringPtr& _cipher,
                              TrxSecrets = {});
    static bool isAvailable() { return false; }
};
