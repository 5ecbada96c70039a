// Keeps settings, client identity and drop list in the local data folder, plain or encrypted.
#pragma once

#include "kwCommonTypes.h"
#include "mpClient.h"
#include "mpClientConfig.h"
#include "mpDrop.h"

#include <memory>
#include <string>
#include <vector>

class TCryptFactory;
class TGenericCrypt;

class TMPFileManager {
public:
    TMPFileManager();
    ~TMPFileManager();

    const TClientConfigPtr& clientConfig();
    void loadClientConfig();
    void saveClientConfig();

    bool configFileExists();
    bool clientFileExists();

    // Loads the stored identity on first read; nullptr when none is stored.
    TMosspostClientPtr mpClient();
    // Holds the identity and saves it.
    void setMpClient(TMosspostClientPtr _client);
    void loadClient();
    void saveClient();

    TDropList loadDropList();
    void saveDropList(const TDropList& _list);

    // The files are encrypted and the key needs its password (or was given a wrong one).
    bool needKeyPass();
    // The key is password-protected and has been opened.
    bool isCryptedKey();
    void setKeyassword(const std::string& _pass);
    void setNewCryptorKey(const std::string& _pass);
    void switchCrpptMode(bool _crypted);
    bool isCryptModeUpToDate();

    TCryptFactory& CryptFactory();

private:
    std::int32_t currentFileMode();
    std::int32_t wantedFileMode();
    TAppFiles& getFilesByMode(std::int32_t _mode);
    TGenericCrypt& getCryptor();
    void writeStoredList(const std::vector<std::string>& _lines, std::int32_t _kind);
    std::vector<std::string> readStoredList(std::int32_t _kind);
    static void removeIfExists(const std::string& _file);
    // The stored lines of a list: as they are without a cryptor, else the one line of their proven cipher.
    static std::vector<std::string> encodeLines(const std::vector<std::string>& _lines,
                                                TGenericCrypt* _cryptor);
    static std::vector<std::string> dropLines(const TDropList& _list);
    // Rewrites identity and drop list in the target form (the new cryptor for 2, none for 1) as one
    // recoverable step, and stores the key or removes it.
    void changeForm(std::int32_t _target, TGenericCrypt* _cryptor);
    // Finishes or undoes a change of form or key that a crash interrupted.
    void finishInterruptedChange();

    std::unique_ptr<TAppFiles> FPlainFiles;
    std::unique_ptr<TAppFiles> FCryptFiles;
    TClientConfigPtr FConfig;
    TMosspostClientPtr FMPClient;
    std::unique_ptr<TGenericCrypt> FCryptor;
    std::unique_ptr<TCryptFactory> FCryptFactory;
};
