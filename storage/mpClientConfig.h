// The settings record: service addresses, nick name, UI style and the wanted form of the local files.
#pragma once

#include "kwCommonTypes.h"

#include <memory>

// Holds the settings record and is stored as JSON through readFields and writeFields. A
// default-constructed record points both services at the local host on port 8443.
class TClientConfig : public TJSONBean {
public:
    static constexpr const char* kDefaultMosspostApiHost = "https://localhost:8443/MosspostAPI";
    static constexpr const char* kDefaultRXApiHost = "https://localhost:8443/rxAPI";

    const std::string& MosspostApiHost() const { return FMosspostApiHost; }
    void setMosspostApiHost(const std::string& v) { FMosspostApiHost = v; }
    const std::string& RXApiHost() const { return FRXApiHost; }
    void setRXApiHost(const std::string& v) { FRXApiHost = v; }
    const std::string& UserNickName() const { return FUserNickName; }
    void setUserNickName(const std::string& v) { FUserNickName = v; }
    std::int32_t UIStyle() const { return FUIStyle; }
    void setUIStyle(std::int32_t v) { FUIStyle = v; }
    std::int32_t ConfifFileMode() const { return FConfifFileMode; }
    void setConfifFileMode(std::int32_t v) { FConfifFileMode = v; }

    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

private:
    std::string FMosspostApiHost = kDefaultMosspostApiHost;
    std::string FRXApiHost = kDefaultRXApiHost;
    // The nick name of a fresh record, kept until the user sets one.
    std::string FUserNickName = "newDropper";
    std::int32_t FUIStyle = 0;
    // Starts at 1. The file manager wants encrypted files only when this equals the encrypted
    // file-mode number, and treats any other value as plain.
    std::int32_t FConfifFileMode = 1;
};
using TClientConfigPtr = std::shared_ptr<TClientConfig>;
