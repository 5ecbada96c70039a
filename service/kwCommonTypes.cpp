/*
 * Turns the records' JSON text into their fields and back through the reader and writer, and lays
 * out the local data folders. TAppFiles builds every path from basePath in its constructor and
 * creates the folders there, so a constructed object names folders that exist. The three file
 * names carry the extension of its file form.
 */
#include "kwCommonTypes.h"

#include "kwJSON.h"
#include "mpExceptions.h"

#include "rules/DomainValues.h"

#include <cstdlib>
#include <filesystem>

void TJSONBean::setFromJSONString(const std::string& _json) {
    // doc stays alive while the reader walks it, since the values it lists are views into it.
    const TJSONDocument doc = TJSONDocument::parseObject(_json);
    readFields(TJSONReader(doc.root()));
}

std::string TJSONBean::getAsJSONString() const {
    TJSONWriter w(TJSONWriter::Form::Record);
    writeFields(w);
    return w.str();
}

void TResponseBody::readFields(const TJSONReader& r) {
    r.read("code", FCode);
    r.read("message", FMessage);
    r.read("error", FError);
    r.read("errorMsg", FErrorMsg);
}

void TResponseBody::writeFields(TJSONWriter& w) const {
    w.add("code", FCode).add("message", FMessage).add("error", FError).add("errorMsg", FErrorMsg);
}

std::string TAppFiles::basePath() {
    // An empty XDG_DATA_HOME counts as unset, and so does an empty HOME below.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        throw EMPFileError("Neither XDG_DATA_HOME nor HOME is set; no folder for the local files");
    return std::string(home) + "/.local/share";
}

std::string TAppFiles::dataPath() {
    return basePath() + "/MPD";
}

namespace {

// MPD/ holds the client's keys and its drops' keys: no other local user may list or read it. An older
// folder made open to others is closed too.
void makePrivateFolder(const std::string& _path) {
    std::error_code ec;
    // An existing folder sets no error here, so its permissions are replaced as well.
    std::filesystem::create_directory(_path, ec);
    if (!ec)
        std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    if (ec)
        throw EMPFileError("Cannot create the folder " + _path + ": " + ec.message());
}

} // namespace

TAppFiles::TAppFiles(std::int32_t _type) : FFileType(_type) {
    FPathBase = basePath();
    FPathData = FPathBase + "/MPD";
    FPathKeystore = FPathData + "/keystore";
    FFileClientConfig = FPathData + "/config" + getFileExtension();
    FFileDrops = FPathData + "/drops" + getFileExtension();
    FFileClient = FPathData + "/client" + getFileExtension();
    FLocalKey = FPathKeystore + "/local.rx";
    std::error_code ec;
    // The base folder is only created and keeps its permissions; the folders below it are made
    // owner-only in order, each parent before its child.
    std::filesystem::create_directories(FPathBase, ec);
    if (ec)
        throw EMPFileError("Cannot create the folder " + FPathBase + ": " + ec.message());
    makePrivateFolder(FPathData);
    makePrivateFolder(FPathKeystore);
    makePrivateFolder(FPathData + "/certs");
}

const std::string& TAppFiles::getFileByType(std::int32_t _type) const {
    using mosspost::rules::FileKind;
    switch (mosspost::rules::valueOf<FileKind>(_type)) {
    case FileKind::Settings:
        return FFileClientConfig;
    case FileKind::Client:
        return FFileClient;
    case FileKind::Drops:
        return FFileDrops;
    }
    // Reached when the kind matches none of the three cases above.
    throw EUnknownFileType(std::to_string(_type));
}
