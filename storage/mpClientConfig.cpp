/*
 * Maps each settings field to the same JSON key in both directions, so a record written by
 * writeFields reads back through readFields under the same five keys.
 */
#include "mpClientConfig.h"

#include "kwJSON.h"

void TClientConfig::readFields(const TJSONReader& r) {
    r.read("mosspostApiHost", FMosspostApiHost);
    r.read("rXApiHost", FRXApiHost);
    r.read("userNickName", FUserNickName);
    r.read("uIStyle", FUIStyle);
    r.read("confifFileMode", FConfifFileMode);
}

void TClientConfig::writeFields(TJSONWriter& w) const {
    w.add("mosspostApiHost", FMosspostApiHost)
        .add("rXApiHost", FRXApiHost)
        .add("userNickName", FUserNickName)
        .add("uIStyle", FUIStyle)
        .add("confifFileMode", FConfifFileMode);
}
