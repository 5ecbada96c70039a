// Folders and files the server makes for its owner alone: the store holds every message of every drop.
#pragma once

#include <filesystem>

namespace mosspost::server {

class PrivateFiles {
public:
    // Makes the missing folders of dir, each 0700; folders that exist are left as they are.
    static void makeFolders(const std::filesystem::path& dir);
    // Creates the file empty as 0600 when it is missing; from one that exists, takes away what group and
    // others may do (an older server made its store 0644). Throws std::runtime_error when it cannot.
    static void ownerOnly(const std::filesystem::path& file);
};

} // namespace mosspost::server
