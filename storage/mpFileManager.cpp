#include "mpFileManager.h"

#include "mpExceptions.h"
#include "mpTextFile.h"

#include <filesystem>

namespace fs = std::filesystem;

TMPFileManager::TMPFileManager() {
    clientConfig();
}

TMPFileManager::~TMPFileManager() = default;

TAppFiles& TMPFileManager::plainFiles() {
    if (!FPlainFiles)
        FPlainFiles = std::make_unique<TAppFiles>(1);
    return *FPlainFiles;
}

TAppFiles& TMPFileManager::cryptFiles() {
    if (!FCryptFiles)
        FCryptFiles = std::make_unique<TAppFiles>(2);
    return *FCryptFiles;
}

const TClientConfigPtr& TMPFileManager::clientConfig() {
    if (!FConfig)
        loadClientConfig();
    return FConfig;
}

bool TMPFileManager::configFileExists() {
    return fs::exists(plainFiles().FILE_CONFIG()) || fs::exists(cryptFiles().FILE_CONFIG());
}

void TMPFileManager::loadClientConfig() {
    // Only config.json is ever written; a stray config.rxf must not make start-up fail.
    if (!fs::exists(plainFiles().FILE_CONFIG())) {
        FConfig = std::make_shared<TClientConfig>();
        saveClientConfig();
        return;
    }
    auto lines = TTextFile::readLines(plainFiles().FILE_CONFIG());
    auto config = std::make_shared<TClientConfig>();
    if (!lines.empty()) {
        try {
            config->setFromJSONString(lines.front());
        } catch (const EMPJSONError& e) {
            throw EMPFileError("The settings file " + plainFiles().FILE_CONFIG() +
                               " is damaged: " + e.what());
        }
    }
    FConfig = config;
}

void TMPFileManager::saveClientConfig() {
    TTextFile::writeLines(plainFiles().FILE_CONFIG(), {clientConfig()->getAsJSONString()});
}
