/*
 * Adapts the core session to a terminal command. It owns the TMPSession and answers the session's
 * password questions as its IMPPrompt. It turns input lines, drop names and connection checks into
 * values, or into an ECliFailure carrying the exit code.
 */
#include "CliSession.h"

#include <algorithm>
#include <iostream>
#include <termios.h>
#include <unistd.h>

TCliSession::TCliSession(std::istream& in, std::ostream& out)
    : fIn(in), fOut(out), fSession(std::make_unique<TMPSession>()) {}

// A trailing carriage return is stripped, so input with CRLF line ends gives the same password or
// coordinates as LF input.
bool TCliSession::readLine(std::string& line) {
    if (!std::getline(fIn, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string TCliSession::prompt(const std::string& question) {
    // Without a terminal, such as piped input, no question is printed and echo is left alone; the
    // line is read as it comes.
    bool tty = isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        std::cerr << question << std::flush;
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        // Clearing ECHO hides what is typed. The saved settings are restored right after the read,
        // also at end of input, before the failure is thrown.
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

std::string TCliSession::askPassword(TMPPasswordKind _kind) {
    if (_kind == TMPPasswordKind::LocalFiles)
        return prompt("Password: ");
    // With the flag set, the invite password is simply the next input line.
    if (!fInvitePasswordFromStdin)
        return prompt("Invite password: ");
    std::string pass;
    if (!readLine(pass))
        throw ECliFailure("No invite password on standard input");
    return pass;
}

void TCliSession::connect() {
    // Without a stored client there is nothing to log in with. The version check still runs, so an
    // unsupported service exits with code 3 instead of the register hint.
    if (!files().clientFileExists()) {
        if (!fSession->checkAPIVersion())
            throw ECliFailure(MPText::kUnsupportedVersion, 3);
        throw ECliFailure("This client is not registered yet: run  mosspost register NAME NICK");
    }
    const TMosspostAPI::TVersionAndLogin connected = fSession->checkVersionAndLoginStoredClient();
    if (!connected.versionSupported)
        throw ECliFailure(MPText::kUnsupportedVersion, 3);
    if (!connected.loggedIn)
        throw ECliFailure("Login refused by the service. " + statusText());
}

size_t TCliSession::findDrop(const std::string& which) {
    const TDropList& list = drops();
    // Up to nine digits keeps stoul in range. A number within 1..size is a list position; for
    // example, "2" in a three-drop list gives index 1. "0", "7" or any other text falls through to
    // an alias match.
    if (!which.empty() && which.size() < 10 && std::all_of(which.begin(), which.end(), ::isdigit)) {
        size_t n = std::stoul(which);
        if (n >= 1 && n <= list.size())
            return n - 1;
    }
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->alias() == which)
            return i;
    throw ECliFailure("No drop \"" + which +
                      "\" in your drop list (give its number or alias; see  mosspost drops)");
}
