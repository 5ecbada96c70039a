// What one command of the command-line client works with: the core session, and the terminal that answers
// its questions.
#pragma once

#include "mpSession.h"

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

class TCliSession : public IMPPrompt {
public:
    TCliSession(std::istream& in, std::ostream& out);

    TMPSession& core() { return *fSession; }
    TMPFileManager& files() { return fSession->FileManager(); }
    // The stored drop list, read once.
    const TDropList& drops() { return fSession->readDropList(); }

    // Reads the next line of standard input (without its line break); false at end of input.
    bool readLine(std::string& line);
    // Asks on the terminal when there is one, then reads a line.
    std::string prompt(const std::string& question);
    // An invite's password comes from the next input line instead of a prompt.
    void setInvitePasswordFromStdin(bool v) { fInvitePasswordFromStdin = v; }
    std::string askPassword(TMPPasswordKind _kind) override;

    // When the local files are protected, the first input line is their password.
    void unlockIfNeeded() { fSession->unlockIfNeeded(*this); }
    // Version check, stored identity, login: what the window does before it shows the drop list.
    void connect();
    std::string statusText() const { return fSession->getStatusText(); }

    // DROP given as a 1-based index of the list or as an alias; the 0-based index in the list.
    size_t findDrop(const std::string& _which);

private:
    std::istream& fIn;
    std::ostream& fOut;
    std::unique_ptr<TMPSession> fSession;
    bool fInvitePasswordFromStdin = false;
};

// A failure the command reports with the window's text; the exit code is 1 unless given.
class ECliFailure : public std::runtime_error {
public:
    explicit ECliFailure(const std::string& msg, int code = 1) : std::runtime_error(msg), fCode(code) {}
    int code() const { return fCode; }

private:
    int fCode;
};
