#include "MosspostCli.h"

#include "CliSession.h"
#include "MosspostAPI.h"
#include "kwJSON.h"
#include "mpCoordinates.h"
#include "mpCryptFactory.h"
#include "mpExceptions.h"
#include "mpFileManager.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <openssl/rand.h>

namespace {

const char* kUnsupported =
    "This Client does not support the API Version of the Server. Please Update your Client "
    "to the current Version";
const char* kInvalid = "Error importing Drop. Data is not valid";
const char* kDuplicate = "You already have this Drop in your List";

std::string readAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A random GUID in its 36-character form, upper case, without braces.
std::string newGuid() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1)
        throw EMPException("No random bytes for a drop identifier");
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

// Drops the service no longer has leave the list with their keys: say which, on standard error.
void reportRemoved(const TDropList& removed, std::ostream& err) {
    for (const auto& d : removed)
        err << "\"" << d->alias()
            << "\" does not exist on the server (anymore) and was deleted from your drop list\n";
}

// An empty reply list with a code other than 200 is a refusal, not an empty drop or search.
void requireAccepted(const TMosspostAPI& api, const std::string& what) {
    std::string code = api.lastReplyCode().substr(0, 16);
    if (code != "200")
        throw ECliFailure("The service did not " + what + " (reply code \"" + code + "\")");
}

std::string dropLine(size_t index, TMosspostBean& d) {
    return std::to_string(index) + ". " + d.alias() + "  [" + d.typeName() + "]" +
           (d.hasNewMsg() ? "  * new" : "");
}

} // namespace

struct TMosspostCli::Options {
    CLI::App* sub = nullptr;
    bool decode = false, encode = false;
    std::string name, nick, drop, text, alias, file, search, types = "all", encrypt, styleName;
    int type = 2, maxMsg = 100, ttl = 30, role = 1, days = 5, importIndex = 0, style = -1;
    bool passwordStdin = false, newPassword = false;
};

int TMosspostCli::run(int argc, char** argv) {
    CLI::App app{
        "Mosspost command-line client. When the local files are password protected, every command but "
        "version and coordinates reads that password as the first line of standard input."};
    app.require_subcommand(1);
    Options o;
    auto* version =
        app.add_subcommand("version", "Check that the configured service speaks this client's API");
    auto* coords = app.add_subcommand("coordinates", "Encode or decode Drop coordinates on standard input");
    auto* dec =
        coords->add_flag("--decode", o.decode, "Print the drop record (or invite number) of coordinates");
    coords->add_flag("--encode", o.encode, "Print the coordinates of a drop JSON object")->excludes(dec);

    auto* reg = app.add_subcommand("register", "Register this client with the service and log in");
    reg->add_option("NAME", o.name, "Name of your client")->required();
    reg->add_option("NICK", o.nick, "Your nick name, the author of your messages")->required();
    app.add_subcommand("unlock", "Check the password of the local files (read from standard input)");
    app.add_subcommand("drops", "Refresh and list your drops; * marks new messages");
    auto* read = app.add_subcommand("read", "Show the newest messages of a drop");
    read->add_option("DROP", o.drop, "Number in the list or alias")->required();
    auto* post = app.add_subcommand("post", "Post a message into a drop");
    post->add_option("DROP", o.drop, "Number in the list or alias")->required();
    post->add_option("TEXT", o.text, "The message")->required();
    auto* create = app.add_subcommand("create", "Create a drop at the service and add it to your list");
    create->add_option("ALIAS", o.alias, "Name of the drop")->required();
    create
        ->add_option(
            "--type", o.type,
            "0 public bulletin, 1 public display, 2 hidden drop, 3 private drop, 4 private secure drop")
        ->check(CLI::Range(0, 4))
        ->capture_default_str();
    create->add_option("--max", o.maxMsg, "Messages the drop keeps")
        ->check(CLI::Range(5, 100))
        ->capture_default_str();
    create->add_option("--ttl", o.ttl, "Days a message is kept")
        ->check(CLI::Range(10, 90))
        ->capture_default_str();
    auto* share = app.add_subcommand("share", "Print the Drop coordinates of a public drop");
    share->add_option("DROP", o.drop, "Number in the list or alias")->required();
    auto* invite =
        app.add_subcommand("invite", "Invite others to a private drop (password on standard input)");
    invite->add_option("DROP", o.drop, "Number in the list or alias")->required();
    invite->add_option("--role", o.role, "1 read only, 2 read and write, 3 read, write, delete and invite")
        ->check(CLI::Range(1, 3))
        ->capture_default_str();
    invite->add_option("--days", o.days, "Days the invite is valid")
        ->check(CLI::IsMember({1, 5, 10, 30}))
        ->capture_default_str();
    auto* imp = app.add_subcommand("import", "Import a drop from Drop coordinates or an invite");
    imp->add_option("FILE", o.file, "File holding the coordinates, - for standard input")->required();
    imp->add_flag("--password-stdin", o.passwordStdin, "Read an invite's password from the next input line");
    auto* search = app.add_subcommand("search", "Search the public drops");
    search->add_option("TEXT", o.search, "Text to look for in the aliases (may be empty)");
    search->add_option("--types", o.types, "all, bulletins or displays")
        ->check(CLI::IsMember({"all", "bulletins", "displays"}))
        ->capture_default_str();
    search->add_option("--import", o.importIndex, "Import the Nth drop found")->check(CLI::PositiveNumber);
    auto* remove =
        app.add_subcommand("remove", "Delete a drop at the service when allowed, else from your list");
    remove->add_option("DROP", o.drop, "Number in the list or alias")->required();
    auto* settings = app.add_subcommand("settings", "Show or change the settings");
    settings->add_option("--nick", o.nick, "Your nick name");
    settings->add_option("--style", o.style, "UI style 0 to 5")->check(CLI::Range(0, 5));
    settings->add_option("--encrypt", o.encrypt, "Encrypt the local files")
        ->check(CLI::IsMember({"on", "off"}));
    settings->add_flag("--password", o.newPassword,
                       "Protect the local files by a new password, read twice from standard input");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e, fOut, fErr);
    }
    o.sub = app.get_subcommands().front();
    (void)version;
    (void)reg;
    try {
        return dispatch(o);
    } catch (const ECliFailure& e) {
        fErr << e.what() << "\n";
        return e.code();
    } catch (const std::exception& e) {
        fErr << e.what() << "\n";
        return 1;
    }
}

int TMosspostCli::dispatch(const Options& o) {
    const std::string name = o.sub->get_name();
    if (name == "version")
        return cmdVersion();
    if (name == "coordinates") {
        if (o.encode)
            return cmdEncode();
        if (o.decode)
            return cmdDecode();
        throw ECliFailure("coordinates: choose --decode or --encode", 2);
    }
    TCliSession s(fIn, fOut);
    if (name == "unlock")
        return cmdUnlock(s);
    s.unlockIfNeeded();
    if (name == "register")
        return cmdRegister(s, o);
    if (name == "share")
        return cmdShare(s, o);
    if (name == "settings")
        return cmdSettings(s, o);
    s.connect();
    if (name == "drops")
        return cmdDrops(s);
    if (name == "read")
        return cmdRead(s, o);
    if (name == "post")
        return cmdPost(s, o);
    if (name == "create")
        return cmdCreate(s, o);
    if (name == "invite")
        return cmdInvite(s, o);
    if (name == "import")
        return cmdImport(s, o);
    if (name == "search")
        return cmdSearch(s, o);
    if (name == "remove")
        return cmdRemove(s, o);
    throw ECliFailure("Unknown command " + name, 2);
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
    TCoordinates c = TDropCoordinates::read(readAll(fIn));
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

int TMosspostCli::cmdRegister(TCliSession& s, const Options& o) {
    if (o.name.empty() || o.nick.empty())
        throw ECliFailure("Please fill out your Client Alias and your Nick Name");
    auto config = s.files().clientConfig();
    if (!s.api().checkAPIVersion())
        throw ECliFailure(kUnsupported, kExitUnsupported);
    TMosspostClientPtr client = s.api().registerNewClient(o.name);
    // Only a registration that gave a usable identity changes the stored settings and identity.
    config->setUserNickName(o.nick);
    s.files().saveClientConfig();
    client->initCryptFactory(config);
    s.files().setMpClient(client);
    s.api().loginClient();
    fOut << s.statusText() << "\n";
    return 0;
}

int TMosspostCli::cmdUnlock(TCliSession& s) {
    if (!s.files().needKeyPass()) {
        fOut << "The local files are not locked\n";
        return 0;
    }
    s.unlockIfNeeded();
    fOut << "Password correct\n";
    return 0;
}

int TMosspostCli::cmdDrops(TCliSession& s) {
    reportRemoved(s.reloadDropList(), fErr);
    for (size_t i = 0; i < s.drops().size(); ++i)
        fOut << dropLine(i + 1, *s.drops()[i]) << "\n";
    return 0;
}

int TMosspostCli::cmdRead(TCliSession& s, const Options& o) {
    s.loadDrops();
    TMosspostBean& drop = s.findDrop(o.drop);
    TMessageList messages;
    try {
        messages = s.api().getDrop(drop, 25);
    } catch (const EMPAPI404NotFound&) {
        s.removeDrop(drop);
        s.saveDrops();
        throw ECliFailure(
            "This drop does not exist on the server (anymore)\n\rThe drop will be deleted from your "
            "drop list.");
    }
    if (messages.empty())
        requireAccepted(s.api(), "return the drop's messages");
    const std::string& me = s.files().clientConfig()->UserNickName();
    for (const auto& m : messages) {
        fOut << (m->author() == me ? "> " : "") << m->author() << "  sent at: " << m->msgDate() << " "
             << m->msgTime() << "\n"
             << "  " << m->message() << "\n";
    }
    if (!messages.empty())
        drop.showMessages();
    s.saveDrops();
    return 0;
}

int TMosspostCli::cmdPost(TCliSession& s, const Options& o) {
    s.loadDrops();
    TMosspostBean& drop = s.findDrop(o.drop);
    if (o.text.empty())
        throw ECliFailure("Nothing to post: the message is empty");
    if (!drop.permiss().canAddMessages())
        throw ECliFailure("You may not post messages in this drop");
    s.api().setCurrentDrop(&drop);
    if (!s.api().AddMessage(s.files().clientConfig()->UserNickName(), o.text, "", ""))
        throw ECliFailure("The service did not store the message");
    return 0;
}

int TMosspostCli::cmdCreate(TCliSession& s, const Options& o) {
    if (o.alias.empty())
        throw ECliFailure("Bitte einen Alias f\xC3\xBCr den Drop vergeben");
    s.loadDrops();
    auto drop = s.api().createDrop(newGuid(), o.alias, o.type, o.ttl, o.maxMsg, "", "");
    if (!drop)
        throw ECliFailure("Error creating drop");
    if (o.type == 4) {
        auto cryptor = s.api().GetCryptorFactory().createEmptyCrpytor(1);
        cryptor->generateKey();
        if (!cryptor->hasValidKey())
            throw ECliFailure("The cipher made no usable key; the drop was not added to your list");
        drop->setComKey(cryptor->Key()->asKeyString());
    }
    s.drops().push_back(std::move(drop));
    s.saveDrops();
    fOut << dropLine(s.drops().size(), *s.drops().back()) << "\n";
    return 0;
}

int TMosspostCli::cmdShare(TCliSession& s, const Options& o) {
    s.loadDrops();
    TMosspostBean& drop = s.findDrop(o.drop);
    if (drop.droptype() >= 3)
        throw ECliFailure("A private drop is shared by an invite: mosspost invite " + o.drop);
    fOut << TDropCoordinates::write(drop) << "\n";
    return 0;
}

int TMosspostCli::cmdInvite(TCliSession& s, const Options& o) {
    s.loadDrops();
    TMosspostBean& drop = s.findDrop(o.drop);
    if (drop.droptype() < 3)
        throw ECliFailure("A public drop is shared by its coordinates: mosspost share " + o.drop);
    if (!drop.permiss().canDeleteDrop())
        throw ECliFailure("You do not have the permission to invite others to this drop");
    std::string pass = s.prompt("Invite password: ");
    auto inv = s.api().CreateInvite(drop, pass, o.role, o.days * 24);
    if (!inv)
        throw ECliFailure("Error creating Invite");
    fOut << TDropCoordinates::write(*inv) << "\n";
    return 0;
}

int TMosspostCli::cmdImport(TCliSession& s, const Options& o) {
    std::string text;
    if (o.file == "-") {
        // Coordinates end at the first empty line, so a password line may follow them.
        std::string line;
        while (s.readLine(line) && !line.empty())
            text += line + "\n";
    } else {
        std::ifstream in(o.file, std::ios::binary);
        if (!in)
            throw ECliFailure("Cannot read " + o.file);
        text = readAll(in);
    }
    s.loadDrops();
    std::unique_ptr<TMosspostBean> record;
    try {
        TCoordinates c = TDropCoordinates::read(text);
        if (c.invite) {
            std::string pass;
            if (o.passwordStdin) {
                if (!s.readLine(pass))
                    throw ECliFailure("No invite password on standard input");
            } else {
                pass = s.prompt("Invite password: ");
            }
            auto accepted = s.api().AcceptInvite(pass, c.invite->invID());
            if (!accepted)
                throw ECliFailure("Error importing Invite");
            record = std::make_unique<TMosspostBean>(accepted->dropID(), "", 0, 0, 0, 0, "", "");
            record->setComKey(accepted->comKey());
            s.api().getDrop(*record, -1);
            record->reloadPermissions();
        } else {
            record = std::move(c.drop);
        }
    } catch (const ECliFailure&) {
        throw;
    } catch (const EMPInvalidCoordinates& e) {
        throw ECliFailure(std::string(kInvalid) + "\n(" + e.reason() + ")");
    } catch (const std::exception& e) {
        throw ECliFailure(std::string(kInvalid) + "\n(" + e.what() + ")");
    }
    s.api().setCurrentDrop(nullptr);
    if (!record)
        return 0;
    if (s.hasDrop(record->dropID()))
        throw ECliFailure(kDuplicate);
    s.drops().push_back(std::move(record));
    s.saveDrops();
    fOut << dropLine(s.drops().size(), *s.drops().back()) << "\n";
    return 0;
}

int TMosspostCli::cmdSearch(TCliSession& s, const Options& o) {
    bool bull = o.types != "displays", disp = o.types != "bulletins";
    TDropList found = s.api().SearchPublicDrops(bull, disp, o.search);
    if (found.empty())
        requireAccepted(s.api(), "answer the search");
    for (size_t i = 0; i < found.size(); ++i)
        fOut << i + 1 << ". " << found[i]->alias() << "  [" << found[i]->typeName() << "]\n";
    if (o.importIndex <= 0)
        return 0;
    if (static_cast<size_t>(o.importIndex) > found.size())
        throw ECliFailure("Error Importing Drop");
    s.loadDrops();
    const TMosspostBean& chosen = *found[static_cast<size_t>(o.importIndex) - 1];
    if (s.hasDrop(chosen.dropID()))
        throw ECliFailure(kDuplicate);
    s.drops().push_back(std::make_unique<TMosspostBean>(chosen));
    s.saveDrops();
    fOut << "imported " << dropLine(s.drops().size(), *s.drops().back()) << "\n";
    return 0;
}

int TMosspostCli::cmdRemove(TCliSession& s, const Options& o) {
    s.loadDrops();
    TMosspostBean& drop = s.findDrop(o.drop);
    bool owner = s.api().canDeleteDrop(drop);
    if (owner)
        s.api().deleteDrop(drop);
    std::string alias = drop.alias();
    s.removeDrop(drop);
    s.saveDrops();
    reportRemoved(s.reloadDropList(), fErr);
    fOut << (owner ? "Deleted \"" + alias + "\" at the server and from your drop list"
                   : "Removed \"" + alias + "\" from your drop list")
         << "\n";
    return 0;
}

int TMosspostCli::cmdSettings(TCliSession& s, const Options& o) {
    TMPFileManager& files = s.files();
    auto config = files.clientConfig();
    std::string newPass;
    if (o.newPassword) {
        if (o.encrypt == "off")
            throw ECliFailure("A password protects encrypted files: --password needs --encrypt on");
        newPass = s.prompt("New password: ");
        if (s.prompt("Repeat password: ") != newPass)
            throw ECliFailure("The Passwords are not identical please correct");
    }
    if (!o.nick.empty())
        config->setUserNickName(o.nick);
    if (o.style >= 0)
        config->setUIStyle(o.style);
    if (o.encrypt == "on" || o.newPassword)
        config->setConfifFileMode(2);
    else if (o.encrypt == "off")
        config->setConfifFileMode(1);

    // Read everything under the old key before a new key or form is chosen.
    bool rewrite = o.newPassword || !files.isCryptModeUpToDate();
    TDropList drops;
    if (rewrite) {
        drops = files.loadDropList();
        files.mpClient();
    }
    if (o.newPassword) {
        files.setNewCryptorKey(newPass);
        files.saveClient();
        files.saveDropList(drops);
    }
    if (!files.isCryptModeUpToDate()) {
        files.switchCrpptMode(config->ConfifFileMode() == 2);
        files.saveDropList(drops);
    }
    files.saveClientConfig();
    fOut << "nick: " << config->UserNickName() << "\nstyle: " << config->UIStyle()
         << "\nencrypted: " << (config->ConfifFileMode() == 2 ? "on" : "off")
         << "\npassword: " << (files.isCryptedKey() ? "on" : "off") << "\n";
    return 0;
}
