#include "MosspostAPI.h"

#include "mpBeans.h"

TMosspostAPI::TMosspostAPI(TClientConfigPtr _cliConf)
    : TKWAPIBase(_cliConf->MosspostApiHost()), FClientConf(std::move(_cliConf)) {}

TMosspostAPI::TMosspostAPI(const std::string& _baseURL) : TKWAPIBase(_baseURL) {}

TMosspostAPI::~TMosspostAPI() = default;

TRESTRequestPtr TMosspostAPI::buildVersionRequest() {
    auto req = createRequest();
    req->resource = "Version";
    req->method = TRESTRequest::Method::GET;
    return req;
}

bool TMosspostAPI::checkAPIVersion() {
    std::string reply = executeRequest(buildVersionRequest());
    TApiVersion v;
    readReply(v, reply);
    return v.major() == 0 && v.minor() == 4;
}
