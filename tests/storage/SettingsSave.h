// The settings as the storage tests set them: the page's save (new password if any, then the switch of
// form), and the cipher service address a previous run left.
#pragma once

#include "TestEnv.h"
#include "mpFileManager.h"
#include "mpTextFile.h"
#include "rules/DomainValues.h"

#include <filesystem>
#include <string>

inline void saveSettings(TMPFileManager& fm, bool encrypt, bool withPassword, const std::string& pass = "") {
    using mosspost::rules::FileMode;
    fm.clientConfig()->setConfifFileMode(
        mosspost::rules::number(encrypt ? FileMode::Encrypted : FileMode::Plain));
    TDropList drops = fm.loadDropList();
    fm.mpClient();
    if (withPassword) {
        fm.setNewCryptorKey(pass);
        fm.saveClient();
        fm.saveDropList(drops);
    }
    if (!fm.isCryptModeUpToDate()) {
        fm.switchCrpptMode(encrypt);
        fm.saveDropList(drops);
    }
    fm.saveClientConfig();
}

// The cipher service address decides where kind 1 goes.
inline void pointCipherAt(const ScopedDataHome& home, const std::string& url) {
    std::filesystem::create_directories(home.mpd());
    TClientConfig c;
    if (std::filesystem::exists(home.mpd("config.json")))
        c.setFromJSONString(TTextFile::readLines(home.mpd("config.json")).front());
    c.setRXApiHost(url);
    TTextFile::writeLines(home.mpd("config.json"), {c.getAsJSONString()});
}
