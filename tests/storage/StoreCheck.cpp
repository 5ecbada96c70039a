// A start of the local file manager as a program of its own, for the kill test:
//   storecheck seed N               a plain store in $XDG_DATA_HOME with identity c-1 and N drops
//   storecheck check N OLD NEW      opens the store as the next start would, with OLD or NEW
//                                   ("" = no password); exit 0 when identity and all N drops read
#include "mpExceptions.h"
#include "mpFileManager.h"

#include <iostream>
#include <string>

namespace {

int seed(int drops) {
    TMPFileManager fm;
    fm.setMpClient(std::make_shared<TMosspostClient>("c-1", "Desk", "QUtleQ==", ""));
    TDropList list;
    for (int i = 0; i < drops; ++i)
        list.push_back(std::make_unique<TMosspostBean>("ID-" + std::to_string(i), "drop " + std::to_string(i),
                                                       3, 3, 30, 100, "", ""));
    fm.saveDropList(list);
    return 0;
}

// The first password that opens the key, or nullptr when none does.
const std::string* unlock(TMPFileManager& fm, const std::string& oldPass, const std::string& newPass) {
    static const std::string none;
    if (!fm.needKeyPass())
        return &none;
    for (const std::string* p : {&oldPass, &newPass}) {
        if (p->empty())
            continue;
        try {
            fm.setKeyassword(*p);
        } catch (const EMPAPIClientError&) {
            // the cipher service refuses a wrong pass phrase
        }
        if (!fm.needKeyPass())
            return p;
    }
    return nullptr;
}

int check(int drops, const std::string& oldPass, const std::string& newPass) {
    TMPFileManager fm;
    const std::string* used = unlock(fm, oldPass, newPass);
    if (!used) {
        std::cout << "stranded: neither password opens the key\n";
        return 1;
    }
    TMosspostClientPtr client = fm.mpClient();
    size_t found = fm.loadDropList().size();
    if (!client || client->id() != "c-1" || found != static_cast<size_t>(drops)) {
        std::cout << "stranded: identity " << (client ? "read" : "missing") << ", " << found << " drops\n";
        return 1;
    }
    std::cout << "ok " << (*used == oldPass ? "old" : "new") << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "seed" && argc == 3)
            return seed(std::stoi(argv[2]));
        if (mode == "check" && argc == 5)
            return check(std::stoi(argv[2]), argv[3], argv[4]);
        std::cerr << "usage: storecheck seed N | storecheck check N OLD NEW\n";
        return 2;
    } catch (const std::exception& e) {
        std::cout << "stranded: " << e.what() << "\n";
        return 1;
    }
}
