/*
 * Reads and writes the reply records of the version and handshake calls as JSON. Each readFields
 * reads its own keys and then lets TResponseBody read the common ones. Each writeFields writes the
 * common part first, so the record's own keys follow it. The key strings are used exactly as
 * spelled here, such as "buiid", and the same string serves both reading and writing.
 */
#include "mpBeans.h"

#include "kwDataTypes.h"
#include "kwJSON.h"

void TApiVersion::readFields(const TJSONReader& r) {
    r.read("major", Fmajor);
    r.read("minor", Fminor);
    r.read("release", Frelease);
    r.read("buiid", Fbuiid);
    TResponseBody::readFields(r);
}

void TApiVersion::writeFields(TJSONWriter& w) const {
    TResponseBody::writeFields(w);
    w.add("major", Fmajor).add("minor", Fminor).add("release", Frelease).add("buiid", Fbuiid);
}

void TRegisterReqResponse::readFields(const TJSONReader& r) {
    r.read("clientID", FclientID);
    r.read("key", Fkey);
    TResponseBody::readFields(r);
}

void TRegisterReqResponse::writeFields(TJSONWriter& w) const {
    TResponseBody::writeFields(w);
    w.add("clientID", FclientID).add("key", Fkey);
}

void TPostClientResponse::readFields(const TJSONReader& r) {
    r.read("challangeCipher", FchallangeCipher);
    TResponseBody::readFields(r);
}

void TPostClientResponse::writeFields(TJSONWriter& w) const {
    TResponseBody::writeFields(w);
    w.add("challangeCipher", FchallangeCipher);
}

void TPutClientRegResponse::readFields(const TJSONReader& r) {
    r.read("authKey", FAuthKey);
    TResponseBody::readFields(r);
}

void TPutClientRegResponse::writeFields(TJSONWriter& w) const {
    TResponseBody::writeFields(w);
    w.add("authKey", FAuthKey);
}

// Decodes the stored Base64 on every call and caches nothing; Fquestion stays encoded, and
// writeFields writes it in that form.
std::string TLoginRespone::getDecodedQuestion() const {
    return TBase64::decodeToString(Fquestion);
}

void TLoginRespone::readFields(const TJSONReader& r) {
    r.read("question", Fquestion);
    TResponseBody::readFields(r);
}

void TLoginRespone::writeFields(TJSONWriter& w) const {
    TResponseBody::writeFields(w);
    w.add("question", Fquestion);
}

void TAuthResponse::readFields(const TJSONReader& r) {
    r.read("dsToken", FdsToken);
    TResponseBody::readFields(r);
}

void TAuthResponse::writeFields(TJSONWriter& w) const {
    TResponseBody::writeFields(w);
    w.add("dsToken", FdsToken);
}
