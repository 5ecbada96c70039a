#include "CliSession.h"

#include "mpExceptions.h"

#include <algorithm>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {
const char* kUnsupported =
    "This Client does not support the API Version of the Server. Please Update your Client "
    "to the current Version";
}

TCliSession::TCliSession(std::istream& in, std::ostream& out)
    : fIn(in), fOut(out), fFiles(std::make_unique<TMPFileManager>()),
      fApi(std::make_unique<TMosspostAPI>(fFiles->clientConfig())) {}

bool TCliSession::readLine(std::string& line) {
    if (!std::getline(fIn, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string TCliSession::prompt(const std::string& question) {
    bool tty = isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        std::cerr << question << std::flush;
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    bool got = readLine(line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::cerr << "\n";
    }
    if (!got)
        throw ECliFailure("No input for: " + question);
    return line;
}

void TCliSession::unlockIfNeeded() {
    if (!fFiles->needKeyPass())
        return;
    std::string pass = prompt("Password: ");
    if (pass.empty())
        throw ECliFailure("Please Enter a Password");
    try {
        fFiles->setKeyassword(pass);
    } catch (const EMPAPIClientError&) {
        // the cipher service refuses a wrong pass phrase with a client error
    }
    if (fFiles->needKeyPass())
        throw ECliFailure("Password incorrect");
}

void TCliSession::connect() {
    if (!fApi->checkAPIVersion())
        throw ECliFailure(kUnsupported, 3);
    TMosspostClientPtr client = fFiles->mpClient();
    if (!client)
        throw ECliFailure("This client is not registered yet: run  mosspost register NAME NICK");
    fApi->SetDropClient(client);
    if (!fApi->loginClient())
        throw ECliFailure("Login refused by the service. " + statusText());
}

std::string TCliSession::statusText() const {
    const auto& c = fApi->DropClient();
    std::string who = c ? c->name() : "NOT REGISTERED";
    std::string link = c && c->isLoggedIn() ? "Logged in to " + fApi->BaseURL() : "OFFLINE";
    return "Client: " + who + ":" + link;
}

TDropList TCliSession::reloadDropList() {
    loadDrops();
    TDropList removed;
    for (size_t i = fDrops.size(); i-- > 0;) {
        try {
            fApi->getDrop(*fDrops[i], 0);
        } catch (const EMPAPI404NotFound&) {
            removed.insert(removed.begin(), std::move(fDrops[i]));
            fDrops.erase(fDrops.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    saveDrops();
    fApi->setCurrentDrop(fDrops.empty() ? nullptr : fDrops.front().get());
    return removed;
}

TMosspostBean& TCliSession::findDrop(const std::string& which) {
    if (!which.empty() && std::all_of(which.begin(), which.end(), ::isdigit)) {
        size_t n = std::stoul(which);
        if (n >= 1 && n <= fDrops.size())
            return *fDrops[n - 1];
    }
    for (auto& d : fDrops)
        if (d->alias() == which)
            return *d;
    throw ECliFailure("No drop \"" + which +
                      "\" in your drop list (give its number or alias; see  mosspost drops)");
}

size_t TCliSession::indexOf(const TMosspostBean& drop) const {
    for (size_t i = 0; i < fDrops.size(); ++i)
        if (fDrops[i].get() == &drop)
            return i + 1;
    return 0;
}

void TCliSession::removeDrop(const TMosspostBean& drop) {
    if (fApi->currentDrop() == &drop)
        fApi->setCurrentDrop(nullptr);
    std::erase_if(fDrops, [&](const auto& d) { return d.get() == &drop; });
    if (!fApi->currentDrop() && !fDrops.empty())
        fApi->setCurrentDrop(fDrops.front().get());
}

bool TCliSession::hasDrop(const std::string& dropID) const {
    return std::any_of(fDrops.begin(), fDrops.end(), [&](const auto& d) { return d->dropID() == dropID; });
}
