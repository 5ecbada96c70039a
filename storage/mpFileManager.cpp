#include "mpFileManager.h"

#include "genericCrypt.h"
#include "mpCryptFactory.h"
#include "mpExceptions.h"
#include "mpFileSwitch.h"
#include "mpTextFile.h"
#include "rxAPICrpt.h"

#include "rules/DomainValues.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

namespace rules = mosspost::rules;
constexpr std::int32_t kPlain = rules::number(rules::FileMode::Plain);
constexpr std::int32_t kEncrypted = rules::number(rules::FileMode::Encrypted);
constexpr std::int32_t kClientFile = rules::number(rules::FileKind::Client);
constexpr std::int32_t kDropsFile = rules::number(rules::FileKind::Drops);
constexpr std::int32_t kFileCryptor = rules::number(rules::CryptorKind::Preferred);

// The cipher of the empty text is short (29 bytes for the rotor cipher): an empty answer for a longer
// cipher is a failed decryption, never an empty list that a later save would write over the real one.
constexpr size_t kMaxEmptyCipher = 64;

// A new key is proven by a round trip before anything is stored under it.
void proveNewKey(TGenericCrypt& _cryptor) {
    try {
        _cryptor.proveKey();
    } catch (const EMPException& e) {
        throw EMPCryptException(std::string("The cipher made no usable key (") + e.what() +
                                "); the local files were left as they were");
    }
}

// An encrypted file was written from records and proven to decrypt back to them: records that do not read
// most likely come from the cipher's answer, while the file is as it was.
EMPFileError notDecrypted(const TGenericCrypt* _cryptor, const std::string& _file, const std::string& _what) {
    const char* answer =
        dynamic_cast<const TRxAPICrpt*>(_cryptor) ? "the cipher service's reply" : "the cipher's result";
    return EMPFileError("Could not decrypt " + _file + ": " + answer + " holds " + _what +
                        " (unless the file was changed outside the client); it was left as it was");
}

} // namespace

TMPFileManager::TMPFileManager() {
    clientConfig();
    finishInterruptedChange();
}

TMPFileManager::~TMPFileManager() = default;

TAppFiles& TMPFileManager::getFilesByMode(std::int32_t _mode) {
    if (_mode == kPlain) {
        if (!FPlainFiles)
            FPlainFiles = std::make_unique<TAppFiles>(kPlain);
        return *FPlainFiles;
    }
    if (_mode == kEncrypted) {
        if (!FCryptFiles)
            FCryptFiles = std::make_unique<TAppFiles>(kEncrypted);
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
    return fs::exists(getFilesByMode(kEncrypted).KEYFILE_LOCAL()) ? kEncrypted : kPlain;
}

std::int32_t TMPFileManager::wantedFileMode() {
    return clientConfig()->ConfifFileMode() == kEncrypted ? kEncrypted : kPlain;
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
    return fs::exists(getFilesByMode(kPlain).FILE_CONFIG()) ||
           fs::exists(getFilesByMode(kEncrypted).FILE_CONFIG());
}

void TMPFileManager::loadClientConfig() {
    // Only config.json is ever written; a stray config.rxf must not make start-up fail.
    const std::string& file = getFilesByMode(kPlain).FILE_CONFIG();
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
        } catch (const EMPJSONError&) {
            throw EMPFileError("The settings file " + file + " is damaged: it holds no settings record");
        }
    }
    FConfig = config;
}

void TMPFileManager::saveClientConfig() {
    TTextFile::writeLines(getFilesByMode(kPlain).FILE_CONFIG(), {clientConfig()->getAsJSONString()});
}

// --- file cryptor ---

TGenericCrypt& TMPFileManager::getCryptor() {
    if (!FCryptor) {
        auto cryptor = CryptFactory().createEmptyCrpytor(kFileCryptor);
        const std::string& keyFile = getFilesByMode(kEncrypted).KEYFILE_LOCAL();
        if (fs::exists(keyFile))
            cryptor->loadKey(keyFile, "");
        else
            cryptor->generateKey();
        FCryptor = std::move(cryptor);
    }
    return *FCryptor;
}

bool TMPFileManager::needKeyPass() {
    return currentFileMode() == kEncrypted && !getCryptor().hasValidKey();
}

bool TMPFileManager::isCryptedKey() {
    if (currentFileMode() != kEncrypted)
        return false;
    IkeyPtr key = getCryptor().Key();
    return key && key->asRawString() != key->asKeyString();
}

void TMPFileManager::setKeyassword(const std::string& _pass) {
    getCryptor().loadKey(getFilesByMode(kEncrypted).KEYFILE_LOCAL(), _pass);
}

void TMPFileManager::setNewCryptorKey(const std::string& _pass) {
    std::unique_ptr<TGenericCrypt> fresh = CryptFactory().createEmptyCrpytor(kFileCryptor);
    if (_pass.empty())
        fresh->generateKey();
    else
        fresh->generateCryptedKey(_pass);
    proveNewKey(*fresh);
    // With encryption wanted the files move to the new key at once, so plain content never lands
    // under the encrypted names; in plain form the key waits for encryption to be switched on.
    if (currentFileMode() == kEncrypted || wantedFileMode() == kEncrypted)
        changeForm(kEncrypted, fresh.get());
    FCryptor = std::move(fresh);
}

void TMPFileManager::switchCrpptMode(bool _crypted) {
    if (_crypted) {
        if (currentFileMode() != kPlain)
            return;
        TGenericCrypt& cryptor = getCryptor();
        proveNewKey(cryptor);
        changeForm(kEncrypted, &cryptor);
    } else {
        if (currentFileMode() != kEncrypted)
            return;
        changeForm(kPlain, nullptr);
        FCryptor.reset();
    }
}

// --- changes of form or key ---

void TMPFileManager::changeForm(std::int32_t _target, TGenericCrypt* _cryptor) {
    // Everything is read under the old key first: a locked or unreadable store changes nothing.
    TDropList drops = loadDropList();
    TMosspostClientPtr client = mpClient();
    TFileSwitch change(getFilesByMode(kPlain), getFilesByMode(kEncrypted));
    try {
        change.discard();
        if (client)
            change.stageFile(_target, kClientFile, encodeLines({client->getAsJSONString()}, _cryptor));
        change.stageFile(_target, kDropsFile, encodeLines(dropLines(drops), _cryptor));
        if (_target == kEncrypted)
            change.stageKey(*_cryptor);
        change.open(_target);
        change.commitKey(_target);
    } catch (const EMPException& e) {
        // The key was not switched: the old files stand. A staged file that cannot be removed now is
        // removed by the next start, which finds the journal of a change whose key never moved.
        try {
            change.discard();
        } catch (const EMPFileError&) {
        }
        if (dynamic_cast<const EMPFileError*>(&e))
            throw;
        throw EMPCryptException(std::string(e.what()) + "; the local files were left as they were");
    }
    try {
        change.moveStaged(_target);
        clientConfig()->setConfifFileMode(_target);
        saveClientConfig();
        change.close();
    } catch (const EMPFileError& e) {
        throw EMPFileError(std::string(e.what()) + "; the next start finishes the change");
    }
}

void TMPFileManager::finishInterruptedChange() {
    TFileSwitch change(getFilesByMode(kPlain), getFilesByMode(kEncrypted));
    std::optional<std::int32_t> target = change.pendingTarget();
    if (!target) {
        change.discard(); // staging that never reached its journal
        return;
    }
    change.removeTemporaries();
    if (!change.keyCommitted(*target)) {
        change.discard();
        return;
    }
    change.moveStaged(*target);
    clientConfig()->setConfifFileMode(*target);
    saveClientConfig();
    change.close();
}

// --- stored lists ---

std::vector<std::string> TMPFileManager::encodeLines(const std::vector<std::string>& _lines,
                                                     TGenericCrypt* _cryptor) {
    if (!_cryptor)
        return _lines;
    std::string text;
    for (const auto& l : _lines)
        text += l + "\r\n";
    return {_cryptor->encryptVerified(TBase64String::create(text, false))->asBase64()};
}

std::vector<std::string> TMPFileManager::dropLines(const TDropList& _list) {
    std::vector<std::string> lines;
    for (const auto& d : _list)
        lines.push_back(d->getAsJSONString());
    return lines;
}

void TMPFileManager::writeStoredList(const std::vector<std::string>& _lines, std::int32_t _kind) {
    const std::string& plainName = getFilesByMode(kPlain).getFileByType(_kind);
    const std::string& cryptName = getFilesByMode(kEncrypted).getFileByType(_kind);
    // Content follows the current form, the name the wanted form; the twin of the other form goes.
    const std::string& target = getFilesByMode(wantedFileMode()).getFileByType(_kind);
    std::vector<std::string> lines = _lines;
    if (currentFileMode() == kEncrypted) {
        try {
            lines = encodeLines(_lines, &getCryptor());
        } catch (const EMPNoValidKey&) {
            throw;
        } catch (const EMPException& e) {
            throw EMPCryptException("Encrypting the local files failed (" + std::string(e.what()) + "); " +
                                    target + " was left as it was");
        }
    }
    const std::string& twin = currentFileMode() == kEncrypted ? plainName : cryptName;
    TTextFile::writeLines(target, lines);
    if (twin != target)
        removeIfExists(twin);
}

std::vector<std::string> TMPFileManager::readStoredList(std::int32_t _kind) {
    const std::string& file = getFilesByMode(currentFileMode()).getFileByType(_kind);
    auto lines = TTextFile::readLines(file);
    if (currentFileMode() == kPlain)
        return lines;
    // No line, or an empty one, is an empty list: there is nothing to decrypt.
    if (lines.empty() || lines.front().empty())
        return {};
    if (!TBase64::isStrict(lines.front()))
        throw EMPFileError("The file " + file + " is damaged: its line is not Base64");
    IStringPtr cipher = TBase64String::create(lines.front(), true);
    std::string plain;
    try {
        plain = getCryptor().decryptText(cipher)->asPlain();
    } catch (const EMPNoValidKey&) {
        throw;
    } catch (const EMPException& e) {
        throw EMPCryptException("Could not decrypt " + file + " (" + e.what() + "); it was left as it was");
    }
    if (plain.empty() && cipher->asBytes().size() > kMaxEmptyCipher)
        throw EMPCryptException("Could not decrypt " + file +
                                " (the cipher gave back nothing); it was left as it was");
    return TTextFile::splitLines(plain);
}

// --- identity and drop list ---

bool TMPFileManager::clientFileExists() {
    return fs::exists(getFilesByMode(kPlain).FILE_CLIENT()) ||
           fs::exists(getFilesByMode(kEncrypted).FILE_CLIENT());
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
    const std::string& file = getFilesByMode(currentFileMode()).FILE_CLIENT();
    auto lines = readStoredList(kClientFile);
    if (lines.empty())
        throw EMPFileError("The client file " + file + " holds no identity");
    auto client = std::make_shared<TMosspostClient>();
    try {
        client->setFromJSONString(lines.front());
    } catch (const EMPJSONError&) {
        // The reader's message might show the text, which holds the authentication key.
        if (currentFileMode() == kEncrypted)
            throw notDecrypted(FCryptor.get(), file, "no identity record");
        throw EMPFileError("The client file " + file + " is damaged: it holds no identity record");
    }
    client->setToken(""); // a stored token is never reused
    client->initCryptFactory(clientConfig());
    FMPClient = client;
}

void TMPFileManager::saveClient() {
    if (FMPClient)
        writeStoredList({FMPClient->getAsJSONString()}, kClientFile);
}

TDropList TMPFileManager::loadDropList() {
    TDropList list;
    if (!fs::exists(getFilesByMode(currentFileMode()).FILE_DROPS()))
        return list;
    size_t number = 0;
    for (const auto& line : readStoredList(kDropsFile)) {
        ++number;
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue; // blank lines hold no drop
        auto drop = std::make_unique<TMosspostBean>();
        try {
            drop->setFromJSONString(line);
        } catch (const EMPJSONError&) {
            // The reader's message might show the line, drop keys included.
            if (currentFileMode() == kEncrypted)
                throw notDecrypted(FCryptor.get(), getFilesByMode(kEncrypted).FILE_DROPS(),
                                   "no drop record in line " + std::to_string(number));
            throw EMPFileError("The drop list " + getFilesByMode(currentFileMode()).FILE_DROPS() +
                               " is damaged: line " + std::to_string(number) + " holds no drop record");
        }
        list.push_back(std::move(drop));
    }
    return list;
}

void TMPFileManager::saveDropList(const TDropList& _list) {
    writeStoredList(dropLines(_list), kDropsFile);
}
