/*
 * Key handling shared by the cryptors. The base encrypt and decrypt calls only check the key. A
 * new cipher is proved by a round trip, and batch decryption stops at a fatal failure. The key
 * file is read and written here. The rotor base adds the validity rule for a clear key and holds a
 * key with or without a password.
 */
#include "genericCrypt.h"

#include "mpExceptions.h"
#include "mpTextFile.h"

#include "rules/Limits.h"

IStringPtr TGenericCrypt::encryptText(const IStringPtr&) {
    if (!hasValidKey())
        throw EMPNoValidKey("Can not Encrypt");
    return nullptr;
}

IStringPtr TGenericCrypt::encryptBin(const IStringPtr& v) {
    return TGenericCrypt::encryptText(v);
}

IStringPtr TGenericCrypt::decryptText(const IStringPtr&) {
    if (!hasValidKey())
        throw EMPNoValidKey("Can not Decrypt");
    return nullptr;
}

IStringPtr TGenericCrypt::decryptBin(const IStringPtr& v) {
    return TGenericCrypt::decryptText(v);
}

IStringPtr TGenericCrypt::encryptVerified(const IStringPtr& _plain) {
    IStringPtr cipher = encryptText(_plain);
    const TBytes plain = _plain->asBytes();
    // An empty cipher is accepted only for an empty plain text.
    if (!cipher || (cipher->asBytes().empty() && !plain.empty()))
        throw EMPCryptException("The cipher came back empty");
    IStringPtr back;
    try {
        // Decrypt failures are rewrapped as EMPCryptException, so a failed round trip always
        // raises one exception type.
        back = decryptText(cipher);
    } catch (const EMPException& e) {
        throw EMPCryptException(std::string("The new cipher could not be decrypted (") + e.what() + ")");
    }
    if (!back || back->asBytes() != plain)
        throw EMPCryptException("The new cipher does not decrypt to the text it was made from");
    return cipher;
}

void TGenericCrypt::proveKey() {
    if (!hasValidKey())
        throw EMPNoValidKey("The cipher made no usable key");
    encryptVerified(TBase64String::create("Mosspost key check", false));
}

void TGenericCrypt::decryptAll(std::vector<TCryptJob>& _jobs, const TFatalFailure& _fatal) {
    for (auto& job : _jobs)
        if (decryptJob(job, _fatal))
            return;
}

bool TGenericCrypt::decryptJob(TCryptJob& _job, const TFatalFailure& _fatal) {
    try {
        _job.result = _job.binary ? decryptBin(_job.payload) : decryptText(_job.payload);
        return false;
    } catch (...) {
        _job.failure = std::current_exception();
    }
    return _fatal(_job.failure);
}

void TGenericCrypt::loadKey(const std::string& _fileName, const std::string& _pass) {
    auto lines = TTextFile::readLines(_fileName);
    if (lines.empty())
        throw EMPFileError("The key file " + _fileName + " holds no key");
    const std::string& raw = lines.front();
    if (_pass.empty()) {
        FKey = TRotorixKey::create(raw);
        return;
    }
    std::string clear = extractClearKey(raw, _pass);
    FKey = TRotorixKey::create(raw, clear, _pass);
}

void TGenericCrypt::saveKey(const std::string& _FileName, const std::string&) const {
    if (!FKey)
        return;
    std::string raw = FKey->asRawString();
    if (raw.empty())
        return;
    TTextFile::writeLines(_FileName, {raw});
}

bool TRxBase::isValidClearKey(const TBytes& k) {
    static const std::uint8_t kHeader[6] = {0x57, 0x57, 0x7B, 0x43, 0x43, 0x5B};
    // The header plus the run 0..255 need 262 bytes, so the minimum above 512 also keeps the
    // indexing below in bounds.
    if (k.size() <= 512)
        return false;
    for (int i = 0; i < 6; ++i)
        if (k[i] != kHeader[i])
            return false;
    for (int i = 0; i < 256; ++i)
        if (k[6 + i] != i)
            return false;
    return true;
}

bool TRxBase::isValidKeyText(const std::string& _base64) {
    // Rotor keys are a few KiB; anything far larger is not a key, whatever its first bytes say.
    constexpr size_t kMaxKeyText = mosspost::rules::kMaxKeyBytes;
    // The size bound is checked first, before any Base64 decoding.
    return _base64.size() <= kMaxKeyText && TBase64::isStrict(_base64) &&
           isValidClearKey(TBase64::decode(_base64));
}

bool TRxBase::hasValidKey() const {
    return FKey && isValidClearKey(FKey->asKeyBytes());
}

void TRxBase::holdKey(const std::string& _key, const std::string& _pass) {
    if (_pass.empty())
        FKey = TRotorixKey::create(_key);
    else
        FKey = TRotorixKey::create(_key, extractClearKey(_key, _pass), _pass);
}
