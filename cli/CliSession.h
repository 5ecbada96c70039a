// What one command of the command-line client works with: the local files, the service client
// and the drop list, set up the way the window sets them up at start.
#pragma once

#include "MosspostAPI.h"
#include "mpDrop.h"
#include "mpFileManager.h"

#include <iosfwd>
#include <memory>
#include <string>

class TCliSession {
public:
    TCliSession(std::istream& in, std::ostream& out);

    TMPFileManager& files() { return *fFiles; }
    TMosspostAPI& api() { return *fApi; }
    TDropList& drops() { return fDrops; }

    // Reads the next line of standard input (without its line break); false at end of input.
    bool readLine(std::string& line);
    // Asks on the terminal when there is one, then reads a line.
    std::string prompt(const std::string& question);

    // When the local files are protected, the first input line is their password.
    void unlockIfNeeded();
    // Version check, stored identity, login: what the window does before it shows the drop list.
    void connect();
    std::string statusText() const;

    void loadDrops() { fDrops = fFiles->loadDropList(); }
    void saveDrops() { fFiles->saveDropList(fDrops); }
    // Refreshes every drop from the service (last to first); drops the service no longer has are removed
    // and handed back, so that the caller can say which.
    TDropList reloadDropList();
    // DROP given as a 1-based index of the list or as an alias.
    TMosspostBean& findDrop(const std::string& _which);
    size_t indexOf(const TMosspostBean& _drop) const;
    void removeDrop(const TMosspostBean& _drop);
    bool hasDrop(const std::string& _dropID) const;

private:
    std::istream& fIn;
    std::ostream& fOut;
    std::unique_ptr<TMPFileManager> fFiles;
    std::unique_ptr<TMosspostAPI> fApi;
    TDropList fDrops;
};

// A failure the command reports with the window's text; the exit code is 1 unless given.
class ECliFailure : public std::runtime_error {
public:
    explicit ECliFailure(const std::string& msg, int code = 1) : std::runtime_error(msg), fCode(code) {}
    int code() const { return fCode; }

private:
    int fCode;
};
