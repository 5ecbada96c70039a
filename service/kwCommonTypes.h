// JSON records, the common reply envelope, and the names of the local folders and files.
#pragma once

#include "rules/DomainValues.h"

#include <cstdint>
#include <string>

class TJSONReader;
class TJSONWriter;

// Base of every record that travels as JSON. Members follow the field names, first letter lower case;
// reading matches them whatever the case and keeps defaults for missing ones.
class TJSONBean {
public:
    virtual ~TJSONBean() = default;
    // Fills the record from a JSON object text; raises EMPJSONError for anything else.
    virtual void setFromJSONString(const std::string& _json);
    // The record as one compact pure-ASCII JSON object, members in field order.
    std::string getAsJSONString() const;

    virtual void readFields(const TJSONReader& r) = 0;
    virtual void writeFields(TJSONWriter& w) const = 0;
};

class TResponseBody : public TJSONBean {
public:
    std::int32_t Code() const { return FCode; }
    const std::string& Message() const { return FMessage; }
    std::int32_t Error() const { return FError; }
    const std::string& ErrorMsg() const { return FErrorMsg; }

    void readFields(const TJSONReader& r) override;
    void writeFields(TJSONWriter& w) const override;

protected:
    std::int32_t FCode = 0;
    std::string FMessage;
    std::int32_t FError = 0;
    std::string FErrorMsg;
};

// Folder and file names of one file form (1 plain ".json", 2 encrypted ".rxf").
class TAppFiles {
public:
    explicit TAppFiles(std::int32_t _type);

    // $XDG_DATA_HOME, else $HOME/.local/share.
    static std::string basePath();
    // basePath()/MPD, without creating anything.
    static std::string dataPath();

    const std::string& PATH_BASE() const { return FPathBase; }
    const std::string& PATH_DATA() const { return FPathData; }
    const std::string& PATH_KEYSTORE() const { return FPathKeystore; }
    const std::string& FILE_CONFIG() const { return FFileClientConfig; }
    const std::string& FILE_DROPS() const { return FFileDrops; }
    const std::string& FILE_CLIENT() const { return FFileClient; }
    const std::string& KEYFILE_LOCAL() const { return FLocalKey; }

    // 1 settings, 2 client identity, 3 drop list; anything else raises EUnknownFileType.
    const std::string& getFileByType(std::int32_t _type) const;

private:
    std::string getFileExtension() const {
        return FFileType == mosspost::rules::number(mosspost::rules::FileMode::Encrypted) ? ".rxf" : ".json";
    }

    std::string FPathBase;
    std::string FPathData;
    std::string FPathKeystore;
    std::string FFileClientConfig;
    std::string FFileDrops;
    std::string FFileClient;
    std::string FLocalKey;
    std::int32_t FFileType;
};
