/*
 * Builds rotor keys from Base64 text or bytes. A plain key holds the same bytes as both raw and
 * clear form; a password key keeps both forms and its password.
 */
#include "CryptKey.h"

TRotorixKey::TRotorixKey(const std::string& _key) : FRawKey(TBase64::decode(_key)), FClearKey(FRawKey) {}

TRotorixKey::TRotorixKey(const TBytes& _key) : FRawKey(_key), FClearKey(_key) {}

TRotorixKey::TRotorixKey(const std::string& _raw, const std::string& _key, const std::string& _pass)
    : FPassword(_pass), FRawKey(TBase64::decode(_raw)), FClearKey(TBase64::decode(_key)) {}

TRotorixKey::TRotorixKey(const TBytes& _raw, const TBytes& _key, const std::string& _pass)
    : FPassword(_pass), FRawKey(_raw), FClearKey(_key) {}

std::string TRotorixKey::asRawString() const {
    return TBase64::encode(FRawKey);
}
std::string TRotorixKey::asKeyString() const {
    return TBase64::encode(FClearKey);
}
