#include "mpClient.h"

#include "kwJSON.h"

void TMosspostClient::readFields(const TJSONReader& r) {
    r.read("id", Fid);
    r.read("name", Fname);
    r.read("authKey", FauthKey);
    r.read("token", Ftoken);
    // The nested settings copy is not used: the program's one settings record is given by initCryptFactory.
}

void TMosspostClient::writeFields(TJSONWriter& w) const {
    w.add("id", Fid).add("name", Fname).add("authKey", FauthKey).add("token", Ftoken);
    if (FClientConfig)
        w.addRaw("clientConfig", FClientConfig->getAsJSONString());
    else
        w.addNull("clientConfig");
}
