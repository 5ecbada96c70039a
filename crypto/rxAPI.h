// Client of the remote cipher service: Encrypt, Decrypt and Key (create, open a protected key).
#pragma once

#include "kwAPIBase.h"
#include "kwDataTypes.h"
#include "rxAPIBeans.h"

#include <cstdint>
#include <memory>
#include <string>

class TRXAPI : public TKWAPIBase {
public:
    explicit TRXAPI(const std::string& _baseURL, std::shared_ptr<TKWMultiTransfer> _transfer = nullptr)
        : TKWAPIBase(_baseURL, std::move(_transfer)) {}

    // The cipher service has no login: a 401 is final.
    bool reauthenticate() override { return false; }
    void refreshAuthParams(TRESTRequest&) override {}
    // Every request declares a JSON body.
    TRESTRequestPtr createRequest() override;

    std::unique_ptr<TEncryptResponse> encrypt(const std::string& _key, const IStringPtr& _text,
                                              const IStringPtr& _bin, const std::string& _pass);
    std::unique_ptr<TDecryptResponse> decrypt(const std::string& _key, const IStringPtr& _cipher,
                                              const IStringPtr& _cypherBin, const std::string& _pass);
    // decrypt in two steps, for many payloads sent at once through executeAll: the request, then the
    // reply record of its result (its failure raised).
    TRESTRequestPtr decryptRequest(const std::string& _key, const IStringPtr& _cipher,
                                   const IStringPtr& _cypherBin, const std::string& _pass);
    std::unique_ptr<TDecryptResponse> decryptReply(const TRESTResult& _result);
    // "pass" is always sent (empty without a password); "keytype=image" only with a password.
    std::unique_ptr<TGetKeyResponse> generateKey(std::int32_t _walzen, std::int32_t _kerben,
                                                 const std::string& _pass);
    std::unique_ptr<TGetKeyResponse> extractKey(const std::string& _rawKey, const std::string& _pass);

private:
    template <class Reply> std::unique_ptr<Reply> send(TRESTRequestPtr _req);
    template <class Reply> std::unique_ptr<Reply> read(const std::string& _text);
    TRESTRequestPtr bodyRequest(TRESTRequest::Method _method, const std::string& _resource,
                                const TJSONBean& _body);
};
