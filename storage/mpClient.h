// The client identity the service knows this installation by.
#pragma once

#include "mpClientConfig.h"

#include <memory>
#include <string>

class TKWMultiTransfer;

class TMosspostClient : public TJSONBean {
public:
    TMosspostClient() = default;
    // The settings reference stays empty until initCryptFactory.
    TMosspostClient(std::string _id, std::string _name, std::string _authKey, std::string _token)
        : Fid(std::move(_id)), Fname(std::move(_name)), FauthKey(std::move(_authKey)),
          Ftoken(std::move(_token)) {}

    const std::string& id() const { return Fid; }
    const std::string& name() const { return Fname; }
    const std::string& authKey() const { return FauthKey; }
    const std::string& token() const { return Ftoken; }
    void setToken(const std::string& v) { Ftoken = v; }
    const TClientConfigPtr& ClientConfig() const { return FClientConfig; }

    void initCryptFactory(TClientConfigPtr _cliConf) { FClientConfig = std::move(_cliConf); }
    bool isLoggedIn() const { return !Ftoken.empty(); }

    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string Fid;
    std::string Fname;
    std::string FauthKey;
    std::string Ftoken;
    TClientConfigPtr FClientConfig;
};
using TMosspostClientPtr = std::shared_ptr<TMosspostClient>;

class TCryptFactory;
class TGenericCrypt;

// State of one registration handshake: the service's registration key and challenge.
class TMPCReg {
public:
    TMPCReg(std::string _name, const TCryptFactory* _fact);
    ~TMPCReg();

    const std::string& id() const { return Fid; }
    const std::string& name() const { return Fname; }
    const std::string& authKey() const { return FauthKey; }

    // Holds the id and registration key and makes the cryptor keyed with it.
    void setGetResponse(const std::string& _id, const std::string& _regKey);
    std::string getPostBody() const;
    void setPostResponse(const std::string& _chChipher) { FchCipher = _chChipher; }
    // The challenge answer: the cipher of "id_name_" followed by the decrypted challenge bytes.
    std::string getPutBody() const;
    void setPutResponse(const std::string& _authKey) { FauthKey = _authKey; }

private:
    std::string Fid;
    std::string Fname;
    std::string FauthKey;
    std::string FregKey;
    std::string FchCipher;
    std::unique_ptr<TGenericCrypt> FCryptor;
    const TCryptFactory* FFact;
};

// State of one login: the service's question, answered with the authentication key.
class TMPCLogin {
public:
    explicit TMPCLogin(const TMosspostClient* _client) : FClient(_client) {}
    void setGetResponse(const std::string& _question) { Fquestion = _question; }
    // The answer goes through a cipher-service client that sends over _transfer when given.
    std::string getPostBody(std::shared_ptr<TKWMultiTransfer> _transfer = nullptr) const;

private:
    const TMosspostClient* FClient;
    std::string Fquestion;
};
