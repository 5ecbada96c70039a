// Keeps settings, client identity and drop list in the local data folder.
#pragma once

#include "kwCommonTypes.h"
#include "mpClientConfig.h"

#include <memory>

class TMPFileManager {
public:
    TMPFileManager();
    ~TMPFileManager();

    const TClientConfigPtr& clientConfig();
    void loadClientConfig();
    void saveClientConfig();
    bool configFileExists();

private:
    TAppFiles& plainFiles();
    TAppFiles& cryptFiles();

    std::unique_ptr<TAppFiles> FPlainFiles;
    std::unique_ptr<TAppFiles> FCryptFiles;
    TClientConfigPtr FConfig;
};
