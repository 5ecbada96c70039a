/*
 * Client calls to the cipher service built on TKWAPIBase. Each public call assembles a
 * TRESTRequest, with either a JSON body from a bean or query parameters. It runs the request
 * through executeRequest and parses the reply text into a new reply record. Decrypt is also split
 * into two halves, decryptRequest and decryptReply, so a caller can send many requests together
 * and then turn each TRESTResult into a reply.
 */
#include "rxAPI.h"

TRESTRequestPtr TRXAPI::createRequest() {
    TRESTRequestPtr req = TKWAPIBase::createRequest();
    req->contentType = "application/json";
    return req;
}

// The reply record is default-constructed and then filled by the base class's readReply from the
// raw text.
template <class Reply> std::unique_ptr<Reply> TRXAPI::read(const std::string& _text) {
    auto reply = std::make_unique<Reply>();
    readReply(*reply, _text);
    return reply;
}

template <class Reply> std::unique_ptr<Reply> TRXAPI::send(TRESTRequestPtr _req) {
    // Sends synchronously and parses the returned text as the given reply type.
    return read<Reply>(executeRequest(std::move(_req)));
}

TRESTRequestPtr TRXAPI::bodyRequest(TRESTRequest::Method _method, const std::string& _resource,
                                    const TJSONBean& _body) {
    TRESTRequestPtr req = createRequest();
    req->method = _method;
    req->resource = _resource;
    // The bean is serialised to JSON text as the request body.
    req->setBody(_body.getAsJSONString());
    return req;
}

std::unique_ptr<TEncryptResponse> TRXAPI::encrypt(const std::string& _key, const IStringPtr& _text,
                                                  const IStringPtr& _bin, const std::string& _pass) {
    // The text payload travels as plain text and the binary payload as its Base64 form.
    TEncryptRequest body(_key, _text->asPlain(), _bin->asBase64(), _pass);
    return send<TEncryptResponse>(bodyRequest(TRESTRequest::Method::POST, "Encrypt", body));
}

std::unique_ptr<TDecryptResponse> TRXAPI::decrypt(const std::string& _key, const IStringPtr& _cipher,
                                                  const IStringPtr& _cypherBin, const std::string& _pass) {
    return send<TDecryptResponse>(decryptRequest(_key, _cipher, _cypherBin, _pass));
}

TRESTRequestPtr TRXAPI::decryptRequest(const std::string& _key, const IStringPtr& _cipher,
                                       const IStringPtr& _cypherBin, const std::string& _pass) {
    TDecryptRequest body(_key, _cipher->asBase64(), _cypherBin->asBase64(), _pass);
    TRESTRequestPtr req = bodyRequest(TRESTRequest::Method::POST, "Decrypt", body);
    req->idempotent = true; // decrypting changes nothing at the service
    return req;
}

std::unique_ptr<TDecryptResponse> TRXAPI::decryptReply(const TRESTResult& _result) {
    // readingReplyOf runs before the failure check, so it sees every result, failed or not.
    readingReplyOf(_result);
    if (_result.failure)
        std::rethrow_exception(_result.failure);
    // Only a result without failure reaches parsing.
    return read<TDecryptResponse>(_result.reply);
}

std::unique_ptr<TGetKeyResponse> TRXAPI::generateKey(std::int32_t _walzen, std::int32_t _kerben,
                                                     const std::string& _pass) {
    TRESTRequestPtr req = createRequest();
    req->method = TRESTRequest::Method::GET;
    req->resource = "Key";
    req->addParameter("action", "create");
    req->addParameter("walzen", std::to_string(_walzen));
    req->addParameter("kerben", std::to_string(_kerben));
    req->addParameter("pass", _pass);
    if (!_pass.empty())
        req->addParameter("keytype", "image");
    return send<TGetKeyResponse>(std::move(req));
}

std::unique_ptr<TGetKeyResponse> TRXAPI::extractKey(const std::string& _rawKey, const std::string& _pass) {
    TCryptRequest body;
    body.setKey(_rawKey);
    body.setPass(_pass);
    // The raw key and pass go in a JSON body of a PUT on Key; the reply holds the opened key.
    return send<TGetKeyResponse>(bodyRequest(TRESTRequest::Method::PUT, "Key", body));
}
