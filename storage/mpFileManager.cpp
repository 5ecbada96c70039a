#include "mpFileManager.h"

#include "genericCrypt.h"
#include "mpCryptFactory.h"
#include "mpExceptions.h"
#include "mpTextFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

TMPFileManager::TMPFileManager() {
    clientConfig();
}

TMPFileManager::~TMPFileManager() = default;

TAppFiles& TMPFileManager::getFilesByMode(std::int32_t _mode) {
    if (_mode == 1) {
        if (!FPlainFiles)
            FPlainFiles = std::make_unique<TAppFiles>(1);
        return *FPlainFiles;
    }
    if (_mode == 2) {
        if (!FCryptFiles)
            FCryptFiles = std::make_unique<TAppFiles>(2);
        return *FCryptFiles;
    }
    throw EUnknownFileMode(std::to_string(_mode));
}

// The factory tests which cryptors this machine offers, which starts a process: only when needed.
TCryptFactory& TMPFileManager::CryptFactory() {
    if (!FCryptFactory)
        FCryptFactory = std::make_unique<TCryptFactory>(clientConfig());
    return *FCryptFactory;
}

std::int32_t TMPFileManager::currentFileMode() {
    return fs::exists(getFilesByMode(2).KEYFILE_LOCAL()) ? 2 : 1;
}

std::int32_t TMPFileManager::wantedFileMode() {
    return clientConfig()->ConfifFileMode() == 2 ? 2 : 1;
}

bool TMPFileManager::isCryptModeUpToDate() {
    return currentFileMode() == wantedFileMode();
}

void TMPFileManager::removeIfExists(const std::string& _file) {
    std::error_code ec;
    fs::remove(_file, ec);
    if (ec)
        throw EMPFileError("Cannot delete " + _file + ": " + ec.message());
}

// --- settings ---

const TClientConfigPtr& TMPFileManager::clientConfig() {
    if (!FConfig)
        loadClientConfig();
    return FConfig;
}

bool TMPFileManager::configFileExists() {
    return fs::exists(getFilesByMode(1).FILE_CONFIG()) || fs::exists(getFilesByMode(2).FILE_CONFIG());
}

void TMPFileManager::loadClientConfig() {
    // Only config.json is ever written; a stray config.rxf must not make start-up fail.
    const std::string& file = getFilesByMode(1).FILE_CONFIG();
    if (!fs::exists(file)) {
        FConfig = std::make_shared<TClientConfig>();
        saveClientConfig();
        return;
    }
    auto lines = TTextFile::readLines(file);
    auto config = std::make_shared<TClientConfig>();
    if (!lines.empty()) {
        try {
            config->setFromJSONString(lines.front());
        } catch (const EMPJSONError& e) {
            throw EMPFileError("The settings file " + file + " is damaged: " + e.what());
        }
    }
    FConfig = config;
}

void TMPFileManager::saveClientConfig() {
    TTextFile::writeLines(getFilesByMode(1).FILE_CONFIG(), {clientConfig()->getAsJSONString()});
}

// --- file cryptor ---

TGenericCrypt& TMPFileManager::getCryptor() {
    if (!FCryptor) {
        auto cryptor = CryptFactory().createEmptyCrpytor(1);
        const std::string& keyFile = getFilesByMode(2).KEYFILE_LOCAL();
        if (fs::exists(keyFile))
            cryptor->loadKey(keyFile, "");
        else
            cryptor->generateKey();
        FCryptor = std::move(cryptor);
    }
    return *FCryptor;
}

bool TMPFileManager::needKeyPass() {
    return currentFileMode() == 2 && !getCryptor().hasValidKey();
}

bool TMPFileManager::isCryptedKey() {
    if (currentFileMode() != 2)
        return false;
    IkeyPtr key = getCryptor().Key();
    return key && key->asRawString() != key->asKeyString();
}

void TMPFileManager::setKeyassword(const std::string& _pass) {
    getCryptor().loadKey(getFilesByMode(2).KEYFILE_LOCAL(), _pass);
}

void TMPFileManager::setNewCryptorKey(const std::string& _pass) {
    TGenericCrypt& cryptor = getCryptor();
    if (_pass.empty())
        cryptor.generateKey();
    else
        cryptor.generateCryptedKey(_pass);
    if (!cryptor.hasValidKey())
        throw EMPCryptException("The cipher made no usable key; the local files were left as they were");
    if (currentFileMode() == 2)
        cryptor.saveKey(getFilesByMode(2).KEYFILE_LOCAL(), "");
}

void TMPFileManager::switchCrpptMode(bool _crypted) {
    if (_crypted) {
        if (currentFileMode() != 1)
            return;
        TGenericCrypt& cryptor = getCryptor();
        if (!cryptor.hasValidKey())
            throw EMPCryptException("The cipher made no usable key; the local files were left as they were");
        cryptor.saveKey(getFilesByMode(2).KEYFILE_LOCAL(), "");
    } else {
        if (currentFileMode() != 2)
            return;
        FCryptor.reset();
        removeIfExists(getFilesByMode(2).KEYFILE_LOCAL());
    }
    saveClientConfig();
    saveClient();
}

// --- stored lists ---

void TMPFileManager::writeStoredList(const std::vector<std::string>& _lines, std::int32_t _kind) {
    const std::string& plainName = getFilesByMode(1).getFileByType(_kind);
    const std::string& cryptName = getFilesByMode(2).getFileByType(_kind);
    std::vector<std::string> lines = _lines;
    if (currentFileMode() == 2) {
        std::string text;
        for (const auto& l : _lines)
            text += l + "\r\n";
        std::string cipher = getCryptor().encryptText(TBase64String::create(text, false))->asBase64();
        // An empty cipher of a non-empty text is a failed encryption, never a file to write.
        if (cipher.empty() && !text.empty())
            throw EMPCryptException("Encrypting the local files failed; " + cryptName +
                                    " was left as it was");
        lines = {cipher};
    }
    // Content follows the current form, the name the wanted form; the twin of the other form goes.
    const std::string& target = getFilesByMode(wantedFileMode()).getFileByType(_kind);
    const std::string& twin = currentFileMode() == 2 ? plainName : cryptName;
    TTextFile::writeLines(target, lines);
    if (twin != target)
        removeIfExists(twin);
}

std::vector<std::string> TMPFileManager::readStoredList(std::int32_t _kind) {
    const std::string& file = getFilesByMode(currentFileMode()).getFileByType(_kind);
    auto lines = TTextFile::readLines(file);
    if (currentFileMode() == 1)
        return lines;
    std::string cipher = lines.empty() ? std::string() : lines.front();
    std::string plain = getCryptor().decryptText(TBase64String::create(cipher, true))->asPlain();
    if (plain.empty() && !cipher.empty())
        throw EMPCryptException("Could not decrypt " + file + "; it was left as it was");
    return TTextFile::splitLines(plain);
}

// --- identity and drop list ---

bool TMPFileManager::clientFileExists() {
    return fs::exists(getFilesByMode(1).FILE_CLIENT()) || fs::exists(getFilesByMode(2).FILE_CLIENT());
}

TMosspostClientPtr TMPFileManager::mpClient() {
    if (!FMPClient && clientFileExists())
        loadClient();
    return FMPClient;
}

void TMPFileManager::setMpClient(TMosspostClientPtr _client) {
    FMPClient = std::move(_client);
    saveClient();
}

void TMPFileManager::loadClient() {
    if (!clientFileExists())
        return;
    auto lines = readStoredList(2);
    if (lines.empty())
        throw EMPFileError("The client file holds no identity");
    auto client = std::make_shared<TMosspostClient>();
    try {
        client->setFromJSONString(lines.front());
    } catch (const EMPJSONError& e) {
        throw EMPFileError(std::string("The client file is damaged: ") + e.what());
    }
    client->setToken(""); // a stored token is never reused
    client->initCryptFactory(clientConfig());
    FMPClient = client;
}

void TMPFileManager::saveClient() {
    if (FMPClient)
        writeStoredList({FMPClient->getAsJSONString()}, 2);
}

TDropList TMPFileManager::loadDropList() {
    TDropList list;
    if (!fs::exists(getFilesByMode(currentFileMode()).FILE_DROPS()))
        return list;
    for (const auto& line : readStoredList(3)) {
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue; // blank lines hold no drop
        auto drop = std::make_unique<TMosspostBean>();
        try {
            drop->setFromJSONString(line);
        } catch (const EMPJSONError& e) {
            throw EMPFileError(std::string("The drop list is damaged: ") + e.what());
        }
        list.push_back(std::move(drop));
    }
    return list;
}

void TMPFileManager::saveDropList(const TDropList& _list) {
    std::vector<std::string> lines;
    for (const auto& d : _list)
        lines.push_back(d->getAsJSONString());
    writeStoredList(lines, 3);
}
