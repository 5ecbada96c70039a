// Request and reply records of the remote cipher service; every field is a string.
#pragma once

#include "kwCommonTypes.h"

#include <string>

// Base of both payload requests. It holds the key and pass phrase sent as "key" and "pass", and on
// its own it is the whole body of the Key PUT.
class TCryptRequest : public TJSONBean {
public:
    const std::string& Key() const { return FKey; }
    void setKey(const std::string& v) { FKey = v; }
    const std::string& Pass() const { return FPass; }
    void setPass(const std::string& v) { FPass = v; }

    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

protected:
    // Protected, so the subclass constructors can assign them directly.
    std::string FKey;
    std::string FPass;
};

// Encrypt body: in this client's calls the text member carries plain text and the binary member
// carries Base64.
class TEncryptRequest : public TCryptRequest {
public:
    TEncryptRequest() = default;
    TEncryptRequest(const std::string& _key, const std::string& _plainText, const std::string& _plainBinary,
                    const std::string& _pass);

    const std::string& PlainText() const { return FplainText; }
    const std::string& PlainBinary() const { return FplainBinary; }

    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FplainText;
    std::string FplainBinary;
};

// Decrypt body: in this client's calls both cipher members carry Base64 text.
class TDecryptRequest : public TCryptRequest {
public:
    TDecryptRequest() = default;
    TDecryptRequest(const std::string& _key, const std::string& _cipherText, const std::string& _cipherBinary,
                    const std::string& _pass);

    const std::string& CipherText() const { return FcipherText; }
    const std::string& CipherBinary() const { return FcipherBinary; }

    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FcipherText;
    std::string FcipherBinary;
};

// Encrypt reply: the cipher results plus a flag telling whether the binary member arrived at all.
class TEncryptResponse : public TResponseBody {
public:
    const std::string& CipherText() const { return FcipherText; }
    const std::string& CipherBinary() const { return FcipherBinary; }
    // False when the reply carried no "cipherBinary" at all: no result, unlike an empty one.
    bool hasCipherBinary() const { return FhasCipherBinary; }

    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FcipherText;
    std::string FcipherBinary;
    // Stays false until readFields finds a non-null "cipherBinary".
    bool FhasCipherBinary = false;
};

// Decrypt reply: the plain results plus a flag telling whether the binary member arrived at all.
class TDecryptResponse : public TResponseBody {
public:
    const std::string& PlainText() const { return FplainText; }
    const std::string& PlainBinary() const { return FplainBinary; }
    // False when the reply carried no "plainBinary" at all: no result, unlike an empty one.
    bool hasPlainBinary() const { return FhasPlainBinary; }

    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FplainText;
    std::string FplainBinary;
    // Stays false until readFields finds a non-null "plainBinary".
    bool FhasPlainBinary = false;
};

// Reply of both Key calls; the key is clear or protected, depending on whether the request carried
// a pass phrase.
class TGetKeyResponse : public TResponseBody {
public:
    const std::string& key() const { return FKey; }

    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FKey;
};
