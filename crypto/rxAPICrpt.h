// The cryptor over the remote cipher service: every operation is one request (two for a new protected key).
#pragma once

#include "genericCrypt.h"
#include "rxAPI.h"
#include "rxAPIPool.h"

#include <memory>
#include <string>
#include <vector>

class TRxAPICrpt : public TRxBase {
public:
    // New keys from the service have 4 rotors and 3 notches.
    static constexpr std::int32_t kRotors = 4;
    static constexpr std::int32_t kNotches = 3;

    // Without a pool the cryptor keeps its clients to itself.
    explicit TRxAPICrpt(const std::string& _baseURL, std::shared_ptr<TRXAPIPool> _pool = nullptr);
    // With a pass phrase the clear form is fetched from the service at once.
    TRxAPICrpt(const std::string& _baseURL, const std::string& _key, const std::string& _pass,
               std::shared_ptr<TRXAPIPool> _pool = nullptr);

    const std::string& BaseURL() const { return FBaseURL; }

    std::string extractClearKey(const std::string& _rawKey, const std::string& _pass) override;
    IStringPtr encryptText(const IStringPtr& _text) override;
    IStringPtr encryptBin(const IStringPtr& _bin) override;
    IStringPtr decryptText(const IStringPtr& _text) override;
    IStringPtr decryptBin(const IStringPtr& _bin) override;
    // One request per payload, all sent at once through one client: a read costs one round of decryptions.
    void decryptAll(std::vector<TCryptJob>& _jobs, const TFatalFailure& _fatal) override;
    void generateKey() override;
    void generateCryptedKey(const std::string& _pass) override;

private:
    // The clear key and the payload travel; the password never does.
    IStringPtr encrypt(const IStringPtr& _payload);
    IStringPtr decrypt(const IStringPtr& _payload) { return decryptWith(*client(), _payload); }
    IStringPtr decryptWith(TRXAPI& _api, const IStringPtr& _payload);
    static IStringPtr plainOf(const TDecryptResponse& _reply);
    TRXAPIPool::TLease client() const { return TRXAPIPool::take(FPool, FBaseURL); }

    std::string FBaseURL;
    std::shared_ptr<TRXAPIPool> FPool;
};
