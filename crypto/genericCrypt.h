// The cryptor contract: one key, encrypt and decrypt of text and binary payloads.
#pragma once

#include "CryptKey.h"
#include "kwDataTypes.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One payload of a batch, decrypted as text (decryptText) or as binary (decryptBin); afterwards it holds
// either the result or the failure that decrypting it raised.
struct TCryptJob {
    TCryptJob(IStringPtr _payload, bool _binary) : payload(std::move(_payload)), binary(_binary) {}

    IStringPtr payload;
    bool binary = false;
    IStringPtr result;
    std::exception_ptr failure;
};
// Tells a failure that makes the whole cipher unusable from one payload's; called from any thread.
using TFatalFailure = std::function<bool(const std::exception_ptr&)>;

class TGenericCrypt {
public:
    virtual ~TGenericCrypt() = default;

    IkeyPtr Key() const { return FKey; }
    void setKey(IkeyPtr _key) { FKey = std::move(_key); }

    virtual bool hasValidKey() const = 0;
    virtual std::string extractClearKey(const std::string& _rawKey, const std::string& _pass) = 0;
    // The base versions are the key check every rotor-cipher cryptor runs first.
    virtual IStringPtr encryptText(const IStringPtr& _text);
    virtual IStringPtr encryptBin(const IStringPtr& _bin);
    virtual IStringPtr decryptText(const IStringPtr& _text);
    virtual IStringPtr decryptBin(const IStringPtr& _bin);
    // Decrypts the jobs of a batch; a job's failure stays with the job, so one bad payload does not cost
    // the others. A failure for which _fatal answers true (the cipher itself is unusable) leaves every
    // later job without an outcome (a cryptor that sends all at once may have sent them already); jobs
    // before it always run. The base runs them one after another; a cryptor whose calls wait on
    // something outside runs several at once.
    virtual void decryptAll(std::vector<TCryptJob>& _jobs, const TFatalFailure& _fatal);
    virtual void generateKey() = 0;
    virtual void generateCryptedKey(const std::string& _pass) = 0;

    // Encrypts and proves the cipher by decrypting it back to the same bytes, so that a cipher that
    // nothing can read never replaces stored data or leaves the machine. Raises EMPCryptException.
    IStringPtr encryptVerified(const IStringPtr& _plain);
    // Proves the held key by one such round trip; a key that fails is never stored or used.
    void proveKey();

    // Reads line 1 of the key file; with a password the clear form is extracted by the cipher.
    void loadKey(const std::string& _fileName, const std::string& _pass);
    // Writes the raw form (never the clear form); an empty raw form writes nothing.
    void saveKey(const std::string& _FileName, const std::string& _pass) const;

protected:
    // One job of a batch: its result, or the failure it raised; true when that failure is fatal.
    bool decryptJob(TCryptJob& _job, const TFatalFailure& _fatal);

    IkeyPtr FKey;
};

class TNoCrpt : public TGenericCrypt {
public:
    bool hasValidKey() const override { return true; }
    std::string extractClearKey(const std::string&, const std::string&) override { return {}; }
    IStringPtr encryptText(const IStringPtr& v) override { return v; }
    IStringPtr encryptBin(const IStringPtr& v) override { return v; }
    IStringPtr decryptText(const IStringPtr& v) override { return v; }
    IStringPtr decryptBin(const IStringPtr& v) override { return v; }
    void generateKey() override {}
    void generateCryptedKey(const std::string&) override {}
};

// Base of the rotor-cipher cryptors: answers hasValidKey by the key-validity rule.
class TRxBase : public TGenericCrypt {
public:
    bool hasValidKey() const override;
    // The rule itself: longer than 512 bytes, the six header bytes, then the bytes 0..255.
    static bool isValidClearKey(const TBytes& _key);
    // A key as it arrives in a reply: canonical Base64 of a bounded size whose bytes pass the rule.
    static bool isValidKeyText(const std::string& _base64);

protected:
    // Holds a key as the rotor-cipher constructors do: plain with an empty pass, else opened.
    void holdKey(const std::string& _key, const std::string& _pass);
};
