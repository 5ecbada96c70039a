#include "rxAPICrpt.h"

#include "mpExceptions.h"

#include "rules/Limits.h"

#include <algorithm>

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

// Rotor keys are a few KiB, protected ones a little more: no larger than a drop's key may be.
constexpr std::size_t kMaxKeyText = mosspost::rules::kMaxKeyBytes;

// The key of a key reply: a clear key must pass the key rule, a protected one must at least be Base64.
// Anything else is the reply's fault, not a wrong pass phrase (which the service refuses with 403).
std::string keyOf(const TGetKeyResponse& _reply, bool _clear) {
    const std::string& key = _reply.key();
    const bool sound = _clear ? TRxBase::isValidKeyText(key)
                              : !key.empty() && key.size() <= kMaxKeyText && TBase64::isStrict(key);
    if (!sound)
        throw EMPInvalidReply("The cipher service's reply to the key request holds no valid key");
    return key;
}
} // namespace

TRxAPICrpt::TRxAPICrpt(const std::string& _baseURL, std::shared_ptr<TRXAPIPool> _pool)
    : FBaseURL(_baseURL), FPool(_pool ? std::move(_pool) : std::make_shared<TRXAPIPool>()) {}

TRxAPICrpt::TRxAPICrpt(const std::string& _baseURL, const std::string& _key, const std::string& _pass,
                       std::shared_ptr<TRXAPIPool> _pool)
    : TRxAPICrpt(_baseURL, std::move(_pool)) {
    holdKey(_key, _pass);
}

std::string TRxAPICrpt::extractClearKey(const std::string& _rawKey, const std::string& _pass) {
    return keyOf(*client()->extractKey(_rawKey, _pass), true);
}

IStringPtr TRxAPICrpt::encrypt(const IStringPtr& _payload) {
    auto reply = client()->encrypt(FKey->asKeyString(), TBase64String::create("", false), _payload, "");
    return payloadOf(reply->hasCipherBinary(), reply->CipherBinary(), "Encrypt");
}

IStringPtr TRxAPICrpt::decryptWith(TRXAPI& _api, const IStringPtr& _payload) {
    return plainOf(*_api.decrypt(FKey->asKeyString(), TBase64String::create("", false), _payload, ""));
}

IStringPtr TRxAPICrpt::plainOf(const TDecryptResponse& _reply) {
    return payloadOf(_reply.hasPlainBinary(), _reply.PlainBinary(), "Decrypt");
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

void TRxAPICrpt::decryptAll(std::vector<TCryptJob>& _jobs, const TFatalFailure& _fatal) {
    TRXAPIPool::TLease api = client();
    std::vector<TRESTRequestPtr> reqs;
    std::vector<TCryptJob*> sent;
    for (TCryptJob& job : _jobs) {
        try {
            TGenericCrypt::decryptText(job.payload); // the key check, before any request
            reqs.push_back(
                api->decryptRequest(FKey->asKeyString(), TBase64String::create("", false), job.payload, ""));
            sent.push_back(&job);
        } catch (...) {
            job.failure = std::current_exception();
        }
    }
    std::vector<TRESTResult> results = api->executeAll(std::move(reqs));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        try {
            sent[i]->result = plainOf(*api->decryptReply(results[i]));
        } catch (...) {
            sent[i]->failure = std::current_exception();
        }
    }
    // As if run one by one: nothing after the first failure that makes the cipher unusable.
    auto fatal = std::find_if(_jobs.begin(), _jobs.end(),
                              [&](const TCryptJob& j) { return j.failure && _fatal(j.failure); });
    for (auto later = fatal == _jobs.end() ? fatal : fatal + 1; later != _jobs.end(); ++later) {
        later->result = nullptr;
        later->failure = nullptr;
    }
}

void TRxAPICrpt::generateKey() {
    FKey = TRotorixKey::create(keyOf(*client()->generateKey(kRotors, kNotches, ""), true));
}

void TRxAPICrpt::generateCryptedKey(const std::string& _pass) {
    std::string raw = keyOf(*client()->generateKey(kRotors, kNotches, _pass), false);
    std::string clear = extractClearKey(raw, _pass);
    FKey = TRotorixKey::create(raw, clear, _pass);
}
