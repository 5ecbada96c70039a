// The settings page's save as the storage tests drive it: new password (if any), then the switch of form.
#pragma once

#include "mpFileManager.h"

#include <string>

inline void saveSettings(TMPFileManager& fm, bool encrypt, bool withPassword, const std::string& pass = "") {
    fm.clientConfig()->setConfifFileMode(encrypt ? 2 : 1);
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
