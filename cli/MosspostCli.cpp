/*
 * Parses the command line with CLI11 and runs one subcommand against the same core session the
 * window uses. Results go to standard output and diagnostics to standard error. run builds the
 * parser and turns exceptions into exit codes. dispatch fixes the order every command passes
 * through: first the commands that need no session, then unlocking protected local files, then the
 * commands that skip login, then connect (version check and login) before the commands that talk
 * to the service. Commands read their arguments from one Options record and report refusals by
 * throwing ECliFailure.
 */
#include "MosspostCli.h"

#include "CliSession.h"
#include "mpCoordinates.h"

#include "rules/DomainValues.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

namespace rules = mosspost::rules;
// Types from this one on are private and shared by an invite.
constexpr std::int32_t kFirstPrivateType = rules::number(rules::DropType::Private);

// Reads to the end of the stream with bytes unchanged, so coordinates or JSON spanning several
// lines arrive whole.
std::string readAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// For index 2 this gives "2. <alias>  [<type name>]", with "  * new" appended when the drop has
// new messages. The number printed is the one findDrop accepts back.
std::string dropLine(size_t index, const TMosspostBean& d) {
    return std::to_string(index) + ". " + d.alias() + "  [" + d.typeName() + "]" +
           (d.hasNewMsg() ? "  * new" : "");
}

// Drops the service no longer has leave the list with their keys: say which, on standard error.
void reportRemoved(const TMPReloadOutcome& _r, std::ostream& _err) {
    for (const auto& alias : _r.removedAliases)
        _err << "\"" << alias
             << "\" does not exist on the server (anymore) and was deleted from your drop list\n";
}

// The outcome's message, when there is one, ends the command as a failure.
void failOnMessage(const TMPOutcome& _o) {
    if (!_o.message.empty())
        throw ECliFailure(_o.message);
}

} // namespace

// Every option of every subcommand writes into this one record during parsing. The defaults here
// are what an omitted option leaves. Per the help text, type 2 is a hidden drop. A style of -1 and
// an importIndex of 0 mean the option was not given.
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
    // Exactly one subcommand is required, so get_subcommands().front() after parsing always has an
    // element.
    app.require_subcommand(1);
    Options o;
    auto* version =
        app.add_subcommand("version", "Check that the configured service speaks this client's API");
    auto* coords = app.add_subcommand("coordinates", "Encode or decode Drop coordinates on standard input");
    auto* dec =
        coords->add_flag("--decode", o.decode, "Print the drop record (or invite number) of coordinates");
    // excludes forbids giving both flags. Giving neither still parses and is refused in dispatch
    // with exit code 2.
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
    // The range comes from the first and last drop-type rule values; the numbers in the help text
    // are written separately.
    create
        ->add_option(
            "--type", o.type,
            "0 public bulletin, 1 public display, 2 hidden drop, 3 private drop, 4 private secure drop")
        ->check(CLI::Range(rules::number(rules::kFirstDropType), rules::number(rules::kLastDropType)))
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
    // Roles are entered 1-based here; cmdInvite subtracts one before handing the role to the core.
    invite->add_option("--role", o.role, "1 read only, 2 read and write, 3 read, write, delete and invite")
        ->check(CLI::Range(rules::number(rules::Role::Reader), rules::number(rules::Role::Owner)))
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
    // The default 0 means the search only lists and imports nothing.
    search->add_option("--import", o.importIndex, "Import the Nth drop found")->check(CLI::PositiveNumber);
    auto* remove =
        app.add_subcommand("remove", "Delete a drop at the service when allowed, else from your list");
    remove->add_option("DROP", o.drop, "Number in the list or alias")->required();
    auto* settings = app.add_subcommand("settings", "Show or change the settings");
    settings->add_option("--nick", o.nick, "Your nick name");
    // The default -1 leaves the style unchanged, since cmdSettings applies it only when it is 0 or
    // more.
    settings->add_option("--style", o.style, "UI style 0 to 5")->check(CLI::Range(0, 5));
    settings->add_option("--encrypt", o.encrypt, "Encrypt the local files")
        ->check(CLI::IsMember({"on", "off"}));
    settings->add_flag("--password", o.newPassword,
                       "Protect the local files by a new password, read twice from standard input");

    try {
        // CLI11 raises ParseError also for help requests. app.exit prints the help or the error to
        // the given streams and returns the matching exit code.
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
    // version and coordinates return before any TCliSession is built, so they never read the local
    // files' password from input.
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
    // Every later command first opens protected local files, reading their password as the first
    // input line. unlock returns before this line and calls it itself only when the files are
    // locked.
    s.unlockIfNeeded();
    if (name == "register")
        return cmdRegister(s, o);
    if (name == "share")
        return cmdShare(s, o);
    if (name == "settings")
        return cmdSettings(s, o);
    // register, share and settings are handled before this step, so they work without a login. The
    // commands after it need a stored client, a supported service and an accepted login.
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
    // No TCliSession is made here, so unlockIfNeeded is never called and no input is read. The
    // result is written to standard output with exit code 3, not to standard error.
    TMPSession session;
    if (!session.checkAPIVersion()) {
        fOut << MPText::kUnsupportedVersion << "\n";
        return kExitUnsupported;
    }
    fOut << "supported\n";
    return 0;
}

int TMosspostCli::cmdDecode() {
    // Coordinates yield either a drop record, printed as JSON, or an invite, printed as its number
    // only. Text yielding neither prints nothing and still exits 0.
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
    // With both arguments given, an unsupported service ends the command before anything is
    // registered.
    if (!o.name.empty() && !o.nick.empty() && !s.core().checkAPIVersion())
        throw ECliFailure(MPText::kUnsupportedVersion, kExitUnsupported);
    TMPLoginOutcome r = s.core().btnRegister(o.name, o.nick);
    failOnMessage(r);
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
    // Aliases removed by the reload are reported before any reload failure is rethrown, so the
    // user learns of them even when the reload fails.
    TMPReloadOutcome r = s.core().reloadDropList();
    reportRemoved(r, fErr);
    r.failure.rethrow();
    // Prints the list as it stands after the reload, numbered from 1.
    const TDropList& drops = s.core().curDropList();
    for (size_t i = 0; i < drops.size(); ++i)
        fOut << dropLine(i + 1, *drops[i]) << "\n";
    return 0;
}

int TMosspostCli::cmdRead(TCliSession& s, const Options& o) {
    // findDrop throws for an unknown drop before anything is opened.
    TMPMessagesOutcome r = s.core().openDrop(s.findDrop(o.drop));
    failOnMessage(r);
    const std::string& me = s.files().clientConfig()->UserNickName();
    for (const auto& m : r.messages) {
        // Messages whose author equals the configured nick get a "> " prefix.
        fOut << (m->author() == me ? "> " : "") << m->author() << "  sent at: " << m->msgDate() << " "
             << m->msgTime() << "\n"
             << "  " << m->message() << "\n";
    }
    return 0;
}

int TMosspostCli::cmdPost(TCliSession& s, const Options& o) {
    // The drop is made current first because canAddMessages takes no drop and answers for the
    // current one. An unknown drop therefore fails before the empty-text check.
    s.core().setCurrentDrop(s.findDrop(o.drop));
    if (o.text.empty())
        throw ECliFailure("Nothing to post: the message is empty");
    if (!s.core().canAddMessages())
        throw ECliFailure("You may not post messages in this drop");
    // A returned refusal ends the command with its text; a successful post prints nothing.
    if (auto refused = s.core().sendMessage(s.files().clientConfig()->UserNickName(), o.text))
        throw ECliFailure(refused->text);
    return 0;
}

int TMosspostCli::cmdCreate(TCliSession& s, const Options& o) {
    TMPNewDropOutcome r = s.core().btnNewDrop(o.alias, o.ttl, o.maxMsg, o.type);
    failOnMessage(r);
    // The new drop is numbered by the list size, as the last entry of the list.
    fOut << dropLine(s.drops().size(), *r.drop) << "\n";
    return 0;
}

int TMosspostCli::cmdShare(TCliSession& s, const Options& o) {
    size_t index = s.findDrop(o.drop);
    // Types from kFirstPrivateType on are private. Share only prints coordinates of the others and
    // points to invite for the rest.
    if (s.drops()[index]->droptype() >= kFirstPrivateType)
        throw ECliFailure("A private drop is shared by an invite: mosspost invite " + o.drop);
    // Selecting the drop yields its export text, which is printed as the coordinates.
    fOut << s.core().cbDropSelectChange(index).exportText << "\n";
    return 0;
}

int TMosspostCli::cmdInvite(TCliSession& s, const Options& o) {
    size_t index = s.findDrop(o.drop);
    if (s.drops()[index]->droptype() < kFirstPrivateType)
        throw ECliFailure("A public drop is shared by its coordinates: mosspost share " + o.drop);
    // Selecting the drop first lets the core refuse it before any password is asked.
    failOnMessage(s.core().cbDropSelectChange(index));
    std::string pass = s.prompt("Invite password: ");
    // The role goes to the core 0-based; for example, --role 2 (read and write) is passed as 1.
    TMPShareOutcome r = s.core().btnCreateInvite(index, pass, o.role - 1, o.days);
    failOnMessage(r);
    fOut << r.exportText << "\n";
    return 0;
}

int TMosspostCli::cmdImport(TCliSession& s, const Options& o) {
    std::string text;
    if (o.file == "-") {
        // Coordinates end at the first empty line, so a password line may follow them.
        std::string line;
        // Reading stops at the first empty line or at end of input. Each kept line gets back an
        // LF, so CRLF input arrives with LF line ends.
        while (s.readLine(line) && !line.empty())
            text += line + "\n";
    } else {
        std::ifstream in(o.file, std::ios::binary);
        if (!in)
            throw ECliFailure("Cannot read " + o.file);
        text = readAll(in);
    }
    // Set before the import, because the core asks for an invite's password through askPassword on
    // this same session.
    s.setInvitePasswordFromStdin(o.passwordStdin);
    TMPImportOutcome r = s.core().btnImportDrop(text, s);
    // A reason is shown on a second line under the message; without a reason, only the message
    // check applies.
    if (!r.reason.empty())
        throw ECliFailure(r.message + "\n(" + r.reason + ")");
    failOnMessage(r);
    // Only an outcome that holds a drop prints a line.
    if (r.drop)
        fOut << dropLine(s.drops().size(), *r.drop) << "\n";
    return 0;
}

int TMosspostCli::cmdSearch(TCliSession& s, const Options& o) {
    using rules::SearchFilter;
    // Any text other than bulletins or displays maps to All; the CLI check admits only all besides
    // these two.
    const SearchFilter filter = o.types == "bulletins"  ? SearchFilter::Bulletins
                                : o.types == "displays" ? SearchFilter::Displays
                                                        : SearchFilter::All;
    const std::int32_t typeIndex = rules::number(filter);
    failOnMessage(s.core().btnSearch(typeIndex, o.search));
    const TDropList& found = s.core().DropSearchResult();
    for (size_t i = 0; i < found.size(); ++i)
        fOut << i + 1 << ". " << found[i]->alias() << "  [" << found[i]->typeName() << "]\n";
    if (o.importIndex <= 0)
        return 0;
    // importIndex is 1-based. For example, 3 with five results imports found[2]. A number past the
    // end passes nullptr, leaving the outcome to the core.
    size_t chosen = static_cast<size_t>(o.importIndex);
    TMPImportOutcome r =
        s.core().lbSearchResultImportBtn(chosen <= found.size() ? found[chosen - 1].get() : nullptr);
    failOnMessage(r);
    fOut << "imported " << dropLine(s.drops().size(), *r.drop) << "\n";
    return 0;
}

int TMosspostCli::cmdRemove(TCliSession& s, const Options& o) {
    size_t index = s.findDrop(o.drop);
    // The alias is copied before the delete, while the entry is still in the list.
    std::string alias = s.drops()[index]->alias();
    s.core().setCurrentDrop(index);
    // The prepared question's tag decides whether the drop is deleted at the service or only from
    // the list. It is executed without asking the user.
    TMPDeleteQuestion question = s.core().prepareDeleteTab();
    TMPReloadOutcome reload = s.core().btnDeleteDropExecute(question.tag).reload;
    reportRemoved(reload, fErr);
    reload.failure.rethrow();
    // The delete's reply is not examined, and a delete that never reached the service leaves no trace: say
    // only what is known.
    fOut << "Removed \"" << alias << "\" from your drop list"
         << (question.tag == rules::number(rules::DeleteTag::AtService) ? " and sent the delete to the server"
                                                                        : "")
         << "\n";
    return 0;
}

int TMosspostCli::cmdSettings(TCliSession& s, const Options& o) {
    TMPConfigTab tab = s.core().prepareConfigTab();
    // The form starts from the current settings with empty password fields and passwordEdited
    // false, so only the options given change anything.
    TMPConfigForm form{
        tab.nick, tab.mosspostHost, tab.rxApiHost, tab.cryptLocalFiles, tab.passwordProtect, "", "", false};
    if (o.newPassword) {
        if (o.encrypt == "off")
            throw ECliFailure("A password protects encrypted files: --password needs --encrypt on");
        form.password1 = s.prompt("New password: ");
        form.password2 = s.prompt("Repeat password: ");
        form.passwordProtect = form.passwordEdited = true;
    }
    if (!o.nick.empty())
        form.nick = o.nick;
    // The style is applied by its own call, not through the saved form.
    if (o.style >= 0)
        s.core().cbStyleChange(o.style);
    // A new password forces encryption on; for example, --password alone gives encrypted on,
    // password on. --encrypt off clears protection as well.
    if (o.encrypt == "on" || o.newPassword)
        form.cryptLocalFiles = true;
    else if (o.encrypt == "off")
        form.cryptLocalFiles = form.passwordProtect = false; // protection would keep the files encrypted
    failOnMessage(s.core().btnSaveConfig(form));

    auto config = s.files().clientConfig();
    // Read back from the stored config after saving, so the lines show what was actually saved.
    fOut << "nick: " << config->UserNickName() << "\nstyle: " << config->UIStyle() << "\nencrypted: "
         << (config->ConfifFileMode() == rules::number(rules::FileMode::Encrypted) ? "on" : "off")
         << "\npassword: " << (s.files().isCryptedKey() ? "on" : "off") << "\n";
    return 0;
}
