// The command-line client: the same core and data folder as the window, driven from a terminal.
#pragma once

#include <iosfwd>
#include <string>

class TMosspostCli {
public:
    TMosspostCli(std::istream& in, std::ostream& out, std::ostream& err) : fIn(in), fOut(out), fErr(err) {}
    // Parses the arguments and runs the command; returns the process exit code.
    int run(int argc, char** argv);

    static constexpr int kExitUnsupported = 3;

private:
    int cmdVersion();
    int cmdDecode();
    int cmdEncode();

    std::istream& fIn;
    std::ostream& fOut;
    std::ostream& fErr;
};
