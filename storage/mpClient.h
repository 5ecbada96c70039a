// The client identity the service knows this installation by.
#pragma once

#include "mpClientConfig.h"

#include <memory>
#include <string>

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
