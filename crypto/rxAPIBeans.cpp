/*
 * Maps each cipher-service record to its JSON member names. Request records write "key" and "pass"
 * first and then their pair of payload fields. Reply records read their payload pair first, then
 * the base reply fields. Reply records also note whether the binary member was present and not
 * null.
 */
#include "rxAPIBeans.h"

#include "kwJSON.h"

void TCryptRequest::readFields(const TJSONReader& r) {
    r.read("key", FKey);
    r.read("pass", FPass);
}

void TCryptRequest::writeFields(TJSONWriter& w) const {
    w.add("key", FKey).add("pass", FPass);
}

TEncryptRequest::TEncryptRequest(const std::string& _key, const std::string& _plainText,
                                 const std::string& _plainBinary, const std::string& _pass)
    : FplainText(_plainText), FplainBinary(_plainBinary) {
    // FKey and FPass belong to the base, so they are assigned in the body, not in the member
    // initialiser list.
    FKey = _key;
    FPass = _pass;
}

void TEncryptRequest::readFields(const TJSONReader& r) {
    TCryptRequest::readFields(r);
    r.read("plainText", FplainText);
    r.read("plainBinary", FplainBinary);
}

void TEncryptRequest::writeFields(TJSONWriter& w) const {
    TCryptRequest::writeFields(w);
    w.add("plainText", FplainText).add("plainBinary", FplainBinary);
}

TDecryptRequest::TDecryptRequest(const std::string& _key, const std::string& _cipherText,
                                 const std::string& _cipherBinary, const std::string& _pass)
    : FcipherText(_cipherText), FcipherBinary(_cipherBinary) {
    FKey = _key;
    FPass = _pass;
}

void TDecryptRequest::readFields(const TJSONReader& r) {
    TCryptRequest::readFields(r);
    r.read("cipherText", FcipherText);
    r.read("cipherBinary", FcipherBinary);
}

void TDecryptRequest::writeFields(TJSONWriter& w) const {
    TCryptRequest::writeFields(w);
    w.add("cipherText", FcipherText).add("cipherBinary", FcipherBinary);
}

namespace {
// A missing member and a JSON null both count as absent; an empty string counts as present.
bool present(const TJSONReader& r, std::string_view name) {
    const auto v = r.find(name);
    return v && !v->isNull();
}
} // namespace

void TEncryptResponse::readFields(const TJSONReader& r) {
    r.read("cipherText", FcipherText);
    r.read("cipherBinary", FcipherBinary);
    // Presence is recorded apart from the value, because an absent member and an empty one must be
    // told apart.
    FhasCipherBinary = present(r, "cipherBinary");
    // The base reply fields are read after this record's own fields.
    TResponseBody::readFields(r);
}

void TEncryptResponse::writeFields(TJSONWriter& w) const {
    TResponseBody::writeFields(w);
    w.add("cipherText", FcipherText).add("cipherBinary", FcipherBinary);
}

void TDecryptResponse::readFields(const TJSONReader& r) {
    r.read("plainText", FplainText);
    r.read("plainBinary", FplainBinary);
    FhasPlainBinary = present(r, "plainBinary");
    TResponseBody::readFields(r);
}

void TDecryptResponse::writeFields(TJSONWriter& w) const {
    TResponseBody::writeFields(w);
    w.add("plainText", FplainText).add("plainBinary", FplainBinary);
}

void TGetKeyResponse::readFields(const TJSONReader& r) {
    r.read("key", FKey);
    TResponseBody::readFields(r);
}

void TGetKeyResponse::writeFields(TJSONWriter& w) const {
    TResponseBody::writeFields(w);
    w.add("key", FKey);
}
