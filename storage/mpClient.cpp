/*
 * Turns the client identity to and from JSON and builds the request bodies of the registration and
 * login handshakes. Registration runs in order: setGetResponse keys a cryptor with the service's
 * registration key, getPostBody names the client, setPostResponse stores the challenge cipher, and
 * getPutBody answers it. getPutBody throws if setGetResponse has not run. Login decrypts the
 * service's question with the identity's authentication key, through a factory built on the
 * identity's settings.
 */
#include "mpClient.h"

#include "kwJSON.h"
#include "mpCryptFactory.h"
#include "mpExceptions.h"

#include "rules/DomainValues.h"

namespace {
// The identity's keys are kept under the preferred rotor cipher.
constexpr std::int32_t kIdentityCryptor = mosspost::rules::number(mosspost::rules::CryptorKind::Preferred);
} // namespace

void TMosspostClient::readFields(const TJSONReader& r) {
    r.read("id", Fid);
    r.read("name", Fname);
    r.read("authKey", FauthKey);
    r.read("token", Ftoken);
    // The nested settings copy is not used: the program's one settings record is given by initCryptFactory.
}

// A missing settings record is written as an explicit null; readFields never reads this field
// back.
void TMosspostClient::writeFields(TJSONWriter& w) const {
    w.add("id", Fid).add("name", Fname).add("authKey", FauthKey).add("token", Ftoken);
    if (FClientConfig)
        w.addRaw("clientConfig", FClientConfig->getAsJSONString());
    else
        w.addNull("clientConfig");
}

TMPCReg::TMPCReg(std::string _name, const TCryptFactory* _fact) : Fname(std::move(_name)), FFact(_fact) {}

TMPCReg::~TMPCReg() = default;

void TMPCReg::setGetResponse(const std::string& _id, const std::string& _regKey) {
    Fid = _id;
    FregKey = _regKey;
    FCryptor = FFact->getCrpytor(kIdentityCryptor, FregKey, "");
}

std::string TMPCReg::getPostBody() const {
    return TJSONWriter(TJSONWriter::Form::Body).add("clientName", Fname).add("clientID", Fid).str();
}

std::string TMPCReg::getPutBody() const {
    if (!FCryptor)
        throw EMPCryptException("No registration key to answer the challenge with");
    TBytes challenge = FCryptor->decryptText(TBase64String::create(FchCipher, true))->asBytes();
    // For id "7" and name "box", the plain text starts with the bytes of "7_box_" and ends with
    // the decrypted challenge bytes.
    std::string prefix = Fid + "_" + Fname + "_";
    TBytes plain(prefix.begin(), prefix.end());
    plain.insert(plain.end(), challenge.begin(), challenge.end());
    std::string answer = FCryptor->encryptText(TBase64String::create(plain, false))->asBase64();
    return TJSONWriter(TJSONWriter::Form::Body).add("clientID", Fid).add("challangeAnswer", answer).str();
}

std::string TMPCLogin::getPostBody(std::shared_ptr<TKWMultiTransfer> _transfer) const {
    // Throws before any factory is built when initCryptFactory was never called on the identity.
    if (!FClient->ClientConfig())
        throw EMPException("The client identity has no settings to log in with");
    TCryptFactory factory(FClient->ClientConfig(), std::move(_transfer));
    auto cryptor = factory.getCrpytor(kIdentityCryptor, FClient->authKey(), "");
    // The answer is the decrypted question in Base64.
    std::string answer = cryptor->decryptText(TBase64String::create(Fquestion, true))->asBase64();
    return TJSONWriter(TJSONWriter::Form::Body).add("answer", answer).str();
}
