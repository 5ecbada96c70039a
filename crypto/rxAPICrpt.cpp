#include "rxAPICrpt.h"

#include "mpExceptions.h"

namespace {
// A reply without the member is no result; an empty member is the empty payload. Either way the text
// must be canonical Base64, or it is not a cipher result at all.
IStringPtr payloadOf(bool _present, const std::string& _text, const char* _resource) {
    if (!_present)
        throw EMPCryptException(std::string("The cipher service sent no result for ") + _resource);
    if (!TBase64::isStrict(_text))
        throw EMPCryptException(std::string("The cipher service sent a ") + _resource +
                                " result that is not Base64");
    return TBase64String::create(_text, true);
}
} // namespace

TRxAPICrpt::TRxAPICrpt(const std::string& _baseURL) : FRXAPI(std::make_unique<TRXAPI>(_baseURL)) {}

TRxAPICrpt::TRxAPICrpt(const std::string& _baseURL, const std::string& _key, const std::string& _pass)
    : TRxAPICrpt(_baseURL) {
    holdKey(_key, _pass);
}

std::string TRxAPICrpt::extractClearKey(const std::string& _rawKey, const std::string& _pass) {
    return FRXAPI->extractKey(_rawKey, _pass)->key();
}

IStringPtr TRxAPICrpt::encrypt(const IStringPtr& _payload) {
    auto reply = FRXAPI->encrypt(FKey->asKeyString(), TBase64String::create("", false), _payload, "");
    return payloadOf(reply->hasCipherBinary(), reply->CipherBinary(), "Encrypt");
}

IStringPtr TRxAPICrpt::decrypt(const IStringPtr& _payload) {
    auto reply = FRXAPI->decrypt(FKey->asKeyString(), TBase64String::create("", false), _payload, "");
    return payloadOf(reply->hasPlainBinary(), reply->PlainBinary(), "Decrypt");
}

IStringPtr TRxAPICrpt::encryptText(const IStringPtr& _text) {
    TGenericCrypt::encryptText(_text);
    return encrypt(_text);
}

IStringPtr TRxAPICrpt::encryptBin(const IStringPtr& _bin) {
    TGenericCrypt::encryptBin(_bin);
    return encrypt(_bin);
}

IStringPtr TRxAPICrpt::decryptText(const IStringPtr& _text) {
    TGenericCrypt::decryptText(_text);
    return decrypt(_text);
}

IStringPtr TRxAPICrpt::decryptBin(const IStringPtr& _bin) {
    TGenericCrypt::decryptBin(_bin);
    return decrypt(_bin);
}

void TRxAPICrpt::generateKey() {
    FKey = TRotorixKey::create(FRXAPI->generateKey(kRotors, kNotches, "")->key());
}

void TRxAPICrpt::generateCryptedKey(const std::string& _pass) {
    std::string raw = FRXAPI->generateKey(kRotors, kNotches, _pass)->key();
    std::string clear = extractClearKey(raw, _pass);
    FKey = TRotorixKey::create(raw, clear, _pass);
}
