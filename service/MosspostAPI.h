// The client of the Mosspost service.
#pragma once

#include "kwAPIBase.h"
#include "mpClient.h"
#include "mpClientConfig.h"

#include <memory>
#include <string>

class TMosspostAPI : public TKWAPIBase {
public:
    explicit TMosspostAPI(TClientConfigPtr _cliConf);
    explicit TMosspostAPI(const std::string& _baseURL);
    ~TMosspostAPI() override;

    const TMosspostClientPtr& DropClient() const { return fDropClient; }
    void SetDropClient(TMosspostClientPtr Value) { fDropClient = std::move(Value); }
    const TClientConfigPtr& ClientConf() const { return FClientConf; }
    void setClientConf(TClientConfigPtr v) { FClientConf = std::move(v); }

    // True exactly when the service speaks API 0.4.
    bool checkAPIVersion();

    bool reauthenticate() override { return false; }
    void refreshAuthParams(TRESTRequest&) override {}

private:
    TRESTRequestPtr buildVersionRequest();

    TMosspostClientPtr fDropClient;
    TClientConfigPtr FClientConf;
};
