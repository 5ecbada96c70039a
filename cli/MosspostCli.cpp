#include "MosspostCli.h"

#include "MosspostAPI.h"
#include "kwJSON.h"
#include "mpCoordinates.h"
#include "mpExceptions.h"
#include "mpFileManager.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <iterator>

namespace {
const char* kUnsupported =
    "This Client does not support the API Version of the Server. Please Update your Client "
    "to the current Version";

std::string readAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

int TMosspostCli::run(int argc, char** argv) {
    CLI::App app{"Mosspost command-line client"};
    app.require_subcommand(1);
    auto* version =
        app.add_subcommand("version", "Check that the configured service speaks this client's API");
    auto* coords = app.add_subcommand("coordinates", "Encode or decode Drop coordinates on standard input");
    bool decode = false, encode = false;
    auto* dec =
        coords->add_flag("--decode", decode, "Print the drop record (or invite number) of coordinates");
    coords->add_flag("--encode", encode, "Print the coordinates of a drop JSON object")->excludes(dec);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e, fOut, fErr);
    }
    try {
        if (version->parsed())
            return cmdVersion();
        if (coords->parsed()) {
            if (encode)
                return cmdEncode();
            if (decode)
                return cmdDecode();
            fErr << "coordinates: choose --decode or --encode\n";
            return 2;
        }
    } catch (const std::exception& e) {
        fErr << e.what() << "\n";
        return 1;
    }
    return 0;
}

int TMosspostCli::cmdVersion() {
    TMPFileManager files;
    TMosspostAPI api(files.clientConfig());
    if (!api.checkAPIVersion()) {
        fOut << kUnsupported << "\n";
        return kExitUnsupported;
    }
    fOut << "supported\n";
    return 0;
}

int TMosspostCli::cmdDecode() {
    TCoordinates c;
    try {
        c = TDropCoordinates::read(readAll(fIn));
    } catch (const EMPInvalidCoordinates& e) {
        fErr << e.what() << "\n";
        return 1;
    }
    if (c.drop)
        fOut << c.drop->getAsJSONString() << "\n";
    else if (c.invite)
        fOut << "invite " << c.invite->invID() << "\n";
    return 0;
}

int TMosspostCli::cmdEncode() {
    TMosspostBean drop;
    drop.setFromJSONString(readAll(fIn));
    fOut << TDropCoordinates::write(drop) << "\n";
    return 0;
}
