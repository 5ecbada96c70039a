// The command-line client: the same core and data folder as the window, driven from a terminal.
#pragma once

#include <iosfwd>
#include <string>

class TCliSession;

class TMosspostCli {
public:
    TMosspostCli(std::istream& in, std::ostream& out, std::ostream& err) : fIn(in), fOut(out), fErr(err) {}
    // Parses the arguments and runs the command; returns the process exit code.
    int run(int argc, char** argv);

    static constexpr int kExitUnsupported = 3;

private:
    struct Options;

    int dispatch(const Options& o);
    int cmdVersion();
    int cmdDecode();
    int cmdEncode();
    int cmdRegister(TCliSession& s, const Options& o);
    int cmdUnlock(TCliSession& s);
    int cmdDrops(TCliSession& s);
    int cmdRead(TCliSession& s, const Options& o);
    int cmdPost(TCliSession& s, const Options& o);
    int cmdCreate(TCliSession& s, const Options& o);
    int cmdShare(TCliSession& s, const Options& o);
    int cmdInvite(TCliSession& s, const Options& o);
    int cmdImport(TCliSession& s, const Options& o);
    int cmdSearch(TCliSession& s, const Options& o);
    int cmdRemove(TCliSession& s, const Options& o);
    int cmdSettings(TCliSession& s, const Options& o);

    std::istream& fIn;
    std::ostream& fOut;
    std::ostream& fErr;
};
