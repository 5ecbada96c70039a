// The window driven by object name against the real server, its /rxAPI and rxCore.jar.
#include "FaultyProxy.h"
#include "JavaRuns.h"
#include "LoopbackServer.h"
#include "MainWindowTestSupport.h"
#include "ServerProcess.h"
#include "TestEnv.h"
#include "mpCoordinates.h"
#include "mpExceptions.h"
#include "mpMessageItem.h"
#include "mpRoles.h"
#include "mpStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>

using mosspost::test::ServerProcess;
namespace fs = std::filesystem;

namespace {

// Indices into mainTabControl, as page() reports them; the object names checked in
// windowHasItsFrameAndElevenPagesWithoutTabHeaders give the same order, so kSearch is
// tabImportPublic and index 9, TabItem1, has no constant because no test here expects it.
constexpr int kRegister = 0, kDrops = 1, kMessages = 2, kNewDrop = 3, kConfig = 4, kExport = 5, kImport = 6,
              kSearch = 7, kDelete = 8, kCredentials = 10;

// Turns UTF-8 literals, including the MPText texts, into QString for the comparisons with box
// texts, labels and status lines.
QString q(const char* _text) {
    return QString::fromUtf8(_text);
}

// Every file under the data folder with its bytes.
std::map<std::string, std::string> localFiles(const std::string& _home) {
    // Keys are full paths, so comparing two maps checks that the same files exist and that each
    // has the same bytes; directories are skipped, and a missing _home makes the iterator throw.
    std::map<std::string, std::string> files;
    // Walks every subfolder too, so the keystore folder is included in a before-and-after
    // comparison.
    for (const auto& entry : fs::recursive_directory_iterator(_home)) {
        if (entry.is_regular_file())
            files[entry.path().string()] = slurp(entry.path());
    }
    // Used as a snapshot: one taken before an action, then compared with one taken after, shows
    // whether the action wrote, removed or added any file.
    return files;
}

} // namespace

// Each private slot builds its windows against one server started for the whole run; init and
// cleanup give every test function a fresh temporary folder, which is also the working directory
// while it runs.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> fStore;
    // Started once in initTestCase and shared by all test functions, so drops made in one test
    // stay on the service; the search tests add a per-process tag for that reason.
    std::unique_ptr<ServerProcess> fServer;
    // Recreated by init and deleted by cleanup, so homes, copied tools and the working directory
    // never carry over from one test function to the next.
    std::unique_ptr<QTemporaryDir> fFolders;
    // Saved in init before the working directory moves into fFolders, and restored in cleanup.
    std::string fOldCwd;
    // Never reset, so home names keep counting up across test functions; the search test also
    // increments it so that each of its data rows gets a different tag.
    int fHomes = 0;

    // The test server's base URL; loggedIn and newHome both build on it, so windows pointed at a
    // proxy must be given their own URL.
    std::string url() const { return fServer->url(); }
    // The status line of a client logged in directly: with the name "Laptop" and a server URL U it
    // reads "Client: Laptop:Logged in to U/MosspostAPI". Tests going through a proxy replace U
    // with the proxy's URL.
    QString loggedIn(const QString& _name) const {
        return "Client: " + _name + ":Logged in to " + QString::fromStdString(url()) + "/MosspostAPI";
    }
    // A data folder of its own with settings that point at the test server.
    std::string newHome() {
        // Gives "home1", "home2" and so on inside the current test's folder, so two windows in one
        // test never share local files unless a test passes one home on purpose.
        std::string home = fFolders->filePath(QString("home%1").arg(++fHomes)).toStdString();
        // Settings are written before any window opens, because the window reads them at
        // construction to find its server.
        writeSettings(home, url());
        return home;
    }
    // Requests to /rxAPI the test server has logged so far.
    size_t rxApiRequests() const {
        // The log covers the whole run of the shared server, so the count only means something as
        // a difference between a value taken before an action and one taken after.
        const std::string log = fServer->log();
        size_t n = 0;
        // The leading space matches the path as it follows the method in a logged request;
        // restarting the search at p + 1 counts each occurrence once.
        for (size_t p = log.find(" /rxAPI/"); p != std::string::npos; p = log.find(" /rxAPI/", p + 1))
            ++n;
        return n;
    }
    // Windows made after this cipher through rxCore.jar instead of /rxAPI.
    void useTool() {
        // The copy goes into the working directory, which init set to this test's folder, so it
        // disappears with that folder at cleanup and later test functions are back to /rxAPI.
        fs::copy_file(MOSSPOST_JAR, fs::current_path() / "rxCore.jar", fs::copy_options::overwrite_existing);
    }
    // Makes a new home, registers a client in a window on it, and hands the window over; with an
    // empty _serverUrl it talks to the test server directly.
    std::unique_ptr<TWindowUnderTest> registered(const QString& _name, const QString& _nick,
                                                 const std::string& _serverUrl = {}) {
        std::string home = newHome();
        // The settings written by newHome are overwritten so the window talks to the given URL,
        // usually a proxy in front of the test server.
        if (!_serverUrl.empty())
            writeSettings(home, _serverUrl);
        // The window opens on the stored settings; since nothing is registered yet, it starts on
        // the registration page.
        auto w = std::make_unique<TWindowUnderTest>(home);
        // A failed registration only warns, with the texts of all boxes shown, so the test goes on
        // and fails at its own next check with that cause already in the log.
        if (!w->registerClient(_name, _nick))
            qWarning("registration failed: %s", qPrintable(w->box().shown().join(" | ")));
        return w;
    }

private slots:
    // The server is started once for all test functions, with its storage in a folder of its own
    // that outlives the per-test folders.
    void initTestCase() {
        fStore = std::make_unique<QTemporaryDir>();
        // Its storage folder must exist before the server starts, so fStore is made first.
        fServer = startLocalServer(*fStore);
    }
    // Runs after the last test function, so a fault inside the server in any of them fails here
    // rather than in the test that caused it.
    void cleanupTestCase() {
        // A sanitizer report inside the server shows only in its exit status.
        const int status = fServer->terminate();
        // The whole server log goes into the failure message, as it is the only place the report
        // can be read.
        QVERIFY2(status == 0, qPrintable(QString("the server ended with %1: %2")
                                             .arg(status)
                                             .arg(QString::fromStdString(fServer->log()))));
        // Reset after the exit status was read, so the process object is still alive while the log
        // is printed.
        fServer.reset();
    }
    // The order matters: the old working directory is stored before moving into the fresh folder,
    // so cleanup can return to it.
    void init() {
        // A new folder per test function, so homes and the rxCore.jar copy of one test never reach
        // the next.
        fFolders = std::make_unique<QTemporaryDir>();
        fOldCwd = fs::current_path().string();
        // Moving in here makes the window and useTool find rxCore.jar in this folder and nowhere
        // else.
        fs::current_path(fFolders->path().toStdString());
    }
    // The working directory is restored before the folder is deleted, so the process is never left
    // inside a removed directory.
    void cleanup() {
        fs::current_path(fOldCwd);
        // Deleting the folder removes every home, settings file and tool copy the test made.
        fFolders.reset();
    }

    // One row per state the local files can be in at start-up, with the page and status the window
    // must show for it.
    void startUpShowsThePageOfTheStoredState_data() {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("protectedByPassword");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("online");
        // Without a stored identity the window starts on the registration page and cannot log in.
        QTest::newRow("nothing stored") << false << false << kRegister << false;
        // The identity exists but is locked, so the password page is shown and, until it is
        // opened, the client counts as not registered.
        QTest::newRow("identity behind a password") << true << true << kCredentials << false;
        // A readable identity logs in at once and shows the drop list.
        QTest::newRow("identity readable") << true << false << kDrops << true;
    }
    // Builds the stored state in a first window, closes it, and checks what a second window on the
    // same home shows at start-up.
    void startUpShowsThePageOfTheStoredState() {
        QFETCH(bool, registered);
        QFETCH(bool, protectedByPassword);
        QFETCH(int, page);
        QFETCH(bool, online);
        std::string home = newHome();
        // The first window lives only inside this block, so its files are complete and it is gone
        // before the window under test opens.
        if (registered) {
            TWindowUnderTest first(home);
            QVERIFY(first.registerClient("Laptop", "Alice"));
            QVERIFY(first.createDrop("Kept", "rbPublic"));
            if (protectedByPassword)
                QVERIFY(first.protectWithPassword("secret"));
        }
        // Held by a pointer so the test can destroy it at a chosen moment and compare the files
        // before and after.
        auto w = std::make_unique<TWindowUnderTest>(home);
        QCOMPARE(w->page(), page);
        QCOMPARE(w->status(), online ? loggedIn("Laptop") : q("Client: NOT REGISTERED:OFFLINE"));
        // The drop "Kept" made by the first window is listed only when the identity could be read;
        // a locked or missing identity gives an empty list.
        QCOMPARE(w->rowCount("DropList"), online ? 1 : 0);
        QVERIFY2(w->box().shown().isEmpty(), qPrintable(w->box().shown().join(" | ")));
        // Start-up counts as complete in each of the three states, the password page included.
        QVERIFY(w->main().startedUp());
        // Every change is saved when it is made; closing writes nothing.
        const std::map<std::string, std::string> before = localFiles(home);
        w.reset();
        // Equal maps mean closing neither wrote, removed nor added any file under the home.
        QVERIFY(localFiles(home) == before);
    }

    // The window's fixed frame and page order; any change to the page order also changes what the
    // page constants at the top of this file mean.
    void windowHasItsFrameAndElevenPagesWithoutTabHeaders() {
        TWindowUnderTest w(newHome());
        QCOMPARE(w.main().windowTitle(), q("Mosspost Messenger"));
        QCOMPARE(w.main().size(), QSize(480, 680));
        QCOMPARE(w.get<QWidget>("statusMain")->height(), 30);
        auto* pages = w.get<QTabWidget>("mainTabControl");
        // Pages are switched by the buttons only, so the tab bar stays hidden.
        QVERIFY(!pages->tabBar()->isVisible());
        const QStringList names{"tabRegister", "tabDrops",  "tabMessages",   "tabNewDrop",
                                "tabConfig",   "tabExport", "TabImport",     "tabImportPublic",
                                "tabDelDrop",  "TabItem1",  "TabCredentials"};
        // Eleven names, one per page, in index order.
        QCOMPARE(pages->count(), names.size());
        for (int i = 0; i < pages->count(); ++i)
            QCOMPARE(pages->widget(i)->objectName(), names[i]);
    }

    void unsupportedVersionIsToldThenTheWindowCloses() {
        LoopbackServer old([](const RecordedRequest& _req, httplib::Response& _reply) {
            // Only the version request gets a reply; the minor version 3 is below what the window
            // accepts.
            if (_req.path == "/MosspostAPI/Version")
                _reply.set_content(R"({"code":200,"major":0,"minor":3})", "application/json");
            else
                _reply.status = 404;
        });
        std::string home = fFolders->filePath("old").toStdString();
        writeSettings(home, old.url(""));
        TWindowUnderTest w(home);
        QCOMPARE(w.box().shown(), QStringList{q(MPText::kUnsupportedVersion)});
        QCOMPARE(w.page(), kRegister); // start-up still chose the first page
        // The window hides after the box, so the check polls until it is no longer visible.
        QTRY_VERIFY(!w.main().isVisible());
    }

    // Checks that the version check is the first request of start-up, and that start-up goes on to
    // log in and refresh after the box.
    void unsupportedVersionIsShownBeforeAnyOtherRequest() {
        FaultyProxy proxy(url());
        // The first window registers and stores a drop through the proxy, so the second one has an
        // identity to log in with.
        auto first = registered("Laptop", "Alice", proxy.url());
        QVERIFY(first->createDrop("Kept", "rbPublic"));
        const std::string home = first->home();
        // Closing the first window before the fault is set keeps its own version check unpatched.
        first.reset();
        proxy.setFault(
            rewrite("GET", "/MosspostAPI/Version", [](nlohmann::json& _j, const auto&) { _j["minor"] = 3; }));
        int requestsBeforeTheBox = -1;
        // The callback runs with each box's text; the guard keeps the request count from the first
        // call only.
        TWindowUnderTest w(home, [&](const QString&) {
            if (requestsBeforeTheBox < 0)
                requestsBeforeTheBox = proxy.seenInAll();
        });
        QCOMPARE(w.box().shown(), QStringList{q(MPText::kUnsupportedVersion)});
        // One request had reached the proxy when the box came: the version check alone.
        QCOMPARE(requestsBeforeTheBox, 1);
        // Start-up still went on: login and the refreshed list.
        QCOMPARE(w.status(),
                 "Client: Laptop:Logged in to " + QString::fromStdString(proxy.url()) + "/MosspostAPI");
        QCOMPARE(w.rowCount("DropList"), 1);
        QTRY_VERIFY(!w.main().isVisible());
    }

    // The same three stored states as at start-up, now with the service failing the version check.
    void unreachableServiceShowsThePageOfTheLocalFilesAndRetries_data() {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("protectedByPassword");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("rows");
        QTest::newRow("nothing stored")
            << false << false << kRegister << "Client: NOT REGISTERED:OFFLINE" << 0;
        QTest::newRow("identity readable") << true << false << kDrops << "Client: Laptop:OFFLINE" << 1;
        // A locked identity is not read during start-up, so the status shows no client and the
        // list stays empty.
        QTest::newRow("identity behind a password")
            << true << true << kCredentials << "Client: NOT REGISTERED:OFFLINE" << 0;
    }
    // Start-up fails at the version check in each state, shows one warning box, and then succeeds
    // on a retry once the service answers again.
    void unreachableServiceShowsThePageOfTheLocalFilesAndRetries() {
        QFETCH(bool, registered);
        QFETCH(bool, protectedByPassword);
        QFETCH(int, page);
        QFETCH(QString, status);
        QFETCH(int, rows);
        FaultyProxy proxy(url());
        std::string home = newHome();
        writeSettings(home, proxy.url());
        // The first window is built through the proxy, before any fault is set, so its
        // registration succeeds.
        if (registered) {
            TWindowUnderTest first(home);
            QVERIFY(first.registerClient("Laptop", "Alice"));
            QVERIFY(first.createDrop("Kept", "rbPublic"));
            if (protectedByPassword)
                QVERIFY(first.protectWithPassword("secret"));
        }
        // From now on the version request gets a 503 with an empty body; every other request is
        // forwarded.
        proxy.setFault(answer("GET", "/MosspostAPI/Version", 503, ""));
        TWindowUnderTest w(home);
        // One warning box with the reply code in its details, while the page is still picked from
        // the local files.
        QCOMPARE(w.box().shown().size(), 1);
        QCOMPARE(w.box().last(), q("The service failed. Please try again later."));
        QVERIFY2(w.box().lastDetails().contains("503"), qPrintable(w.box().lastDetails()));
        QCOMPARE(w.box().icons(), QList{TMPMessageBox::TIcon::Warning});
        QCOMPARE(w.page(), page);
        QCOMPARE(w.status(), status);
        QCOMPARE(w.rowCount("DropList"), rows);
        // Only the version request was sent, so start-up sent no login or drop request after the
        // failure.
        QCOMPARE(proxy.seenInAll(), 1);
        // Start-up does not count as complete until it gets past the version check.
        QVERIFY(!w.main().startedUp());

        // The fault is removed, so the retry reaches the real server.
        proxy.setFault(nullptr);
        QVERIFY(w.click("btnRetryConnect"));
        // Still one box: the retry that succeeds shows nothing new.
        QCOMPARE(w.box().shown().size(), 1);
        QCOMPARE(w.page(), page);
        QVERIFY(w.main().startedUp());
        // The retry button is hidden after a successful retry.
        QVERIFY(!w.get<QAbstractButton>("btnRetryConnect")->isVisible());
        // Only the readable identity logs in after the retry; the other two rows stay offline.
        if (page == kDrops)
            QCOMPARE(w.status(), loggedIn("Laptop").replace(QString::fromStdString(url()),
                                                            QString::fromStdString(proxy.url())));
    }

    // The settings point at a local port where the test expects nothing to listen, so both the
    // start-up check and the retry fail.
    void unreachableServiceAtStartUpOffersARetry() {
        std::string home = fFolders->filePath("nowhere").toStdString();
        writeSettings(home, "http://127.0.0.1:1");
        TWindowUnderTest w(home);
        QCOMPARE(w.box().shown().size(), 1);
        QCOMPARE(w.page(), kRegister);
        QCOMPARE(w.status(), q("Client: NOT REGISTERED:OFFLINE"));
        QVERIFY(w.get<QAbstractButton>("btnRetryConnect")->isVisible());
        QVERIFY(w.click("btnRetryConnect"));
        // Each failed try adds one box, so the retry failing gives a second one.
        QCOMPARE(w.box().shown().size(), 2);
        QVERIFY(!w.main().startedUp());
    }

    // The version check passes and only login fails, so the drop list still comes from the local
    // files while the status says offline.
    void failedLoginAtStartUpShowsTheClientOffline() {
        FaultyProxy proxy(url());
        auto first = registered("Laptop", "Alice", proxy.url());
        QVERIFY(first->createDrop("Kept", "rbPublic"));
        const std::string home = first->home();
        first.reset();
        // Only the login request is answered with 503; the version check goes through to the real
        // server.
        proxy.setFault(answer("GET", "/MosspostAPI/Login", 503, ""));
        TWindowUnderTest w(home);
        QCOMPARE(w.box().shown().size(), 1);
        QCOMPARE(w.page(), kDrops);
        QCOMPARE(w.status(), q("Client: Laptop:OFFLINE"));
        QCOMPARE(w.rowCount("DropList"), 1);
    }

    // Each row leaves at least one of the two required fields empty.
    void registrationNeedsBothFields_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("nick");
        QTest::newRow("no client name") << ""
                                        << "Alice";
        QTest::newRow("no nick name") << "Laptop"
                                      << "";
        QTest::newRow("neither") << ""
                                 << "";
    }
    // An incomplete form is refused before any request: one box, the registration page stays, and
    // nothing is written.
    void registrationNeedsBothFields() {
        QFETCH(QString, name);
        QFETCH(QString, nick);
        TWindowUnderTest w(newHome());
        w.type("edtClientName", name);
        w.type("edtRegNick", nick);
        QVERIFY(w.click("btnRegister"));
        QCOMPARE(w.box().shown(), QStringList{q(MPText::kFillRegistration)});
        QCOMPARE(w.page(), kRegister);
        // No client.json means the identity was not stored.
        QVERIFY(!fs::exists(w.mpd("client.json")));
        // The client configuration keeps its default nick, so the typed nick was not taken over.
        QCOMPARE(w.session().clientConfig()->UserNickName(), std::string("newDropper"));
    }

    // The service refuses registration; the nick typed so far must still show, and no local file
    // may change.
    void failedRegistrationShowsTheNickAndStoresNothing() {
        FaultyProxy proxy(url());
        std::string home = newHome();
        writeSettings(home, proxy.url());
        TWindowUnderTest w(home);
        QString authorAtRequest;
        // The handler never calls the forward function, so no request reaches the real server
        // while this fault is set; only Register gets the 403 reply built here.
        proxy.setFault([&](const httplib::Request& _req, httplib::Response& _reply, const Forward&) {
            // The window waits on this reply; what it showed when it asked is still there.
            authorAtRequest = w.get<QLineEdit>("edtAuthor")->text();
            if (is(_req, "GET", "/MosspostAPI/Register")) {
                _reply.status = 403;
                _reply.set_content(R"({"code":403,"message":"Register","errorMsg":"closed"})",
                                   "application/json");
            }
        });
        // Taken after the window opened, so any file it wrote at start-up is already in the
        // snapshot.
        const std::map<std::string, std::string> before = localFiles(home);
        w.type("edtClientName", "Laptop");
        w.type("edtRegNick", "Alice");
        QVERIFY(w.click("btnRegister"));
        // The nick from the form was already in edtAuthor when the request went out.
        QCOMPARE(authorAtRequest, q("Alice"));
        QCOMPARE(w.box().shown().size(), 1);
        // A 403 gives the rights message, with the service's own text in the details.
        QCOMPARE(w.box().last(), q("You have no right to do this."));
        QVERIFY2(w.box().lastDetails().contains("closed"), qPrintable(w.box().lastDetails()));
        QCOMPARE(w.page(), kRegister);
        QCOMPARE(w.get<QLineEdit>("edtAuthor")->text(), q("Alice"));
        QCOMPARE(w.get<QLabel>("lblNickAutor")->text(), q("writing as Alice"));
        // Equal maps: a refused registration stores nothing locally.
        QVERIFY(localFiles(home) == before);
    }

    // A registration stores the identity and logs in; a second window on the same home starts on
    // the drop list with the stored nick.
    void registrationStoresTheIdentityAndLogsIn() {
        TWindowUnderTest w(newHome());
        QVERIFY(w.registerClient("Laptop", "Alice"));
        QVERIFY(w.box().shown().isEmpty());
        QCOMPARE(w.status(), loggedIn("Laptop"));
        QCOMPARE(w.get<QLabel>("lblNickAutor")->text(), q("writing as Alice"));
        QVERIFY(fs::exists(w.mpd("client.json")));
        // A second window on the same home, opened while the first is still open.
        TWindowUnderTest again(w.home());
        QCOMPARE(again.page(), kDrops);
        QCOMPARE(again.get<QLineEdit>("edtAuthor")->text(), q("Alice"));
    }

    // Empty and wrong passwords keep the password page with their own box; the right one opens the
    // identity and logs in.
    void passwordPageRefusesEmptyAndWrongThenOpens() {
        std::string home = newHome();
        {
            TWindowUnderTest first(home);
            QVERIFY(first.registerClient("Laptop", "Alice"));
            QVERIFY(first.createDrop("Diary", "rbTypePrivate"));
            QVERIFY(first.protectWithPassword("right one"));
        }
        TWindowUnderTest w(home);
        QCOMPARE(w.page(), kCredentials);
        QVERIFY(w.click("btnEnterPassword"));
        // An empty field is refused with a prompt to enter the password.
        QCOMPARE(w.box().last(), q(MPText::kEnterPassword));
        w.type("edtPassword", "wrong one");
        QVERIFY(w.click("btnEnterPassword"));
        QCOMPARE(w.box().last(), q(MPText::kPasswordIncorrect));
        QCOMPARE(w.page(), kCredentials);
        // The password field keeps masking its input after a failed try.
        QCOMPARE(w.get<QLineEdit>("edtPassword")->echoMode(), QLineEdit::Password);
        w.type("edtPassword", "right one");
        QVERIFY(w.click("btnEnterPassword"));
        // The right password adds no box, so there are still two.
        QCOMPARE(w.box().shown().size(), 2);
        QCOMPARE(w.page(), kDrops);
        QCOMPARE(w.status(), loggedIn("Laptop"));
        // The private drop stored before protection is listed with its type text.
        QCOMPARE(w.rowTexts("DropList", 0), (QStringList{"Diary", "PRIVATE DROP"}));
    }

    // Thirty messages alternate between the nick "Alice" and "alice"; opening the drop shows the
    // newest 25, marks only "Alice" as own, and scrolls to the bottom.
    void openingADropShowsTheNewest25WithOwnAndOtherColours() {
        auto w = registered("Laptop", "Alice");
        QVERIFY(w->createDrop("Chat", "rbBulletin"));
        TMPSession& s = w->session();
        s.setCurrentDrop(0);
        // Odd numbers are posted as "Alice" and even ones as "alice", so message 1 is own and
        // message 2 is not.
        for (int i = 1; i <= 30; ++i)
            QVERIFY(!s.sendMessage(i % 2 ? "Alice" : "alice", "message " + std::to_string(i)));
        QVERIFY(w->clickRow("DropList", 0));
        QCOMPARE(w->page(), kMessages);
        auto* list = w->get<QListView>("lbMessageList");
        QCOMPARE(w->rowCount("lbMessageList"), 25);
        // The scroll to the bottom may happen after the page switch, so the check polls.
        QTRY_COMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        // The newest 25 in the order the service sends them; "alice" is someone else than "Alice".
        for (int row = 0; row < 25; ++row) {
            // Rows start at message 6 because the 30 minus the newest 25 leaves 5 out: row 0 is
            // message 6, posted as "alice" and so not own, and row 24 is message 30.
            const int number = row + 6;
            QCOMPARE(w->rowData("lbMessageList", row, TMPRole::Text).toString(),
                     QString("message %1").arg(number));
            QCOMPARE(w->rowData("lbMessageList", row, TMPRole::Own).toBool(), number % 2 == 1);
            // Laid out for the shown list, not for the hidden page it was filled on.
            const QModelIndex at = list->model()->index(row, 0);
            // Each row is as wide as the shown list's viewport and as tall as its size hint.
            QCOMPARE(list->visualRect(at).width(), list->viewport()->width());
            QCOMPARE(list->visualRect(at).height(), list->sizeHintForIndex(at).height());
        }
        // Opening the drop stores a date for its messages with the stored drop.
        QVERIFY(!w->storedDrops().front()->showMsgDate().empty());
    }

    // Fourteen drops, the first with an alias too long for one row: the tooltip gives the whole
    // alias, the last row can be scrolled into view, and the opened drop stays selected after
    // going back.
    void longDropListShowsEveryRowAsItScrollsAndKeepsTheOpenedOneSelected() {
        auto w = registered("Laptop", "Alice");
        const QString longAlias = "A drop with an alias far too long to fit into one row of the list";
        for (int i = 0; i < 14; ++i)
            QVERIFY(w->createDrop(i == 0 ? longAlias : QString("Drop %1").arg(i), "rbBulletin"));
        auto* list = w->get<QListView>("DropList");
        const TDropList& drops = w->session().curDropList();
        // Row 0, with the long alias, and row 13, the last, both carry their full alias as
        // tooltip.
        for (int row : {0, 13})
            QCOMPARE(w->rowData("DropList", row, Qt::ToolTipRole).toString(),
                     QString::fromStdString(drops[static_cast<size_t>(row)]->alias()));
        list->scrollToBottom();
        QCOMPARE(w->rowTexts("DropList", 13).front(), QString::fromStdString(drops[13]->alias()));
        // After scrolling to the bottom the last row lies inside the visible viewport.
        QVERIFY(list->viewport()->rect().intersects(list->visualRect(list->model()->index(13, 0))));
        list->scrollToTop();
        QVERIFY(w->clickRow("DropList", 0));
        // The button with this object name returns from the messages page to the drop list.
        QVERIFY(w->click("btnBachToSrop"));
        // The drop opened last is the only selected row after coming back.
        QCOMPARE(list->selectionModel()->selectedRows(), QModelIndexList{list->model()->index(0, 0)});
    }

    // A drop deleted at the service behind the window's back is removed from the list and from
    // local storage when the user tries to open it.
    void openingADropTheServiceLostRemovesIt() {
        auto w = registered("Laptop", "Alice");
        QVERIFY(w->createDrop("Lost", "rbPublic"));
        QVERIFY(w->createDrop("Kept", "rbPublic"));
        // Deleted through the session's API directly, so the window's list still shows "Lost" in
        // row 0.
        w->session().api().deleteDrop(*w->session().curDropList().front());
        QVERIFY(w->clickRow("DropList", 0));
        QCOMPARE(w->box().shown(), QStringList{q(MPText::kDropGone)});
        QCOMPARE(w->page(), kDrops);
        QCOMPARE(w->rowCount("DropList"), 1);
        QCOMPARE(w->rowTexts("DropList", 0).front(), q("Kept"));
        // Only "Kept" remains in the stored drops too.
        QCOMPARE(w->storedDrops().size(), size_t(1));
    }

    // An empty edit sends nothing; Return sends the typed text, which then shows in the list, and
    // the edit is emptied.
    void postingShowsTheMessageAndEmptiesTheEdit() {
        auto w = registered("Laptop", "Alice");
        QVERIFY(w->createDrop("Notes", "rbPublic"));
        QVERIFY(w->clickRow("DropList", 0));
        QVERIFY(w->click("btnAddMessage")); // empty edit: nothing is sent
        QCOMPARE(w->rowCount("lbMessageList"), 0);
        w->type("edtNewMessage", "first note");
        QTest::keyClick(w->get<QPlainTextEdit>("edtNewMessage"), Qt::Key_Return);
        // Return starts the post on the session worker, so the test waits for it before checking.
        QVERIFY(w->waitIdle());
        QCOMPARE(w->rowCount("lbMessageList"), 1);
        QVERIFY(w->rowTexts("lbMessageList", 0).contains("first note"));
        QVERIFY(w->textOf("edtNewMessage").isEmpty());
        QVERIFY(w->box().shown().isEmpty());
    }

    // Posting into a shown list fills it again; the scroll bar coming or going resizes the viewport while
    // the rows go in, which once started the fill again inside itself until the stack ran out.
    void postingUntilTheListScrollsLaysTheBubblesOutForTheFinalWidth() {
        // Posts one message at a time until the vertical scroll bar appears, at most 30, and then
        // checks each row's layout against the final viewport width.
        auto w = registered("Laptop", "Alice");
        QVERIFY(w->createDrop("Notes", "rbPublic"));
        QVERIFY(w->clickRow("DropList", 0));
        auto* list = w->get<QListView>("lbMessageList");
        int posted = 0;
        // Stops at the first post that makes the scroll bar visible; the check after the loop
        // fails if 30 posts never did.
        for (; posted < 30 && !list->verticalScrollBar()->isVisible(); ++posted) {
            w->type("edtNewMessage", QStringLiteral("note %1").arg(posted));
            QVERIFY(w->click("btnAddMessage"));
            // Each post adds exactly one row, so the list is not filled twice.
            QCOMPARE(w->rowCount("lbMessageList"), posted + 1);
        }
        QVERIFY(list->verticalScrollBar()->isVisible());
        // Lets pending layout events run, so the width measured next is the one the rows must
        // match.
        QApplication::processEvents();
        const int width = list->viewport()->width();
        for (int i = 0; i < w->rowCount("lbMessageList"); ++i) {
            const QModelIndex at = list->model()->index(i, 0);
            QCOMPARE(list->visualRect(at).width(), width);
            QCOMPARE(list->visualRect(at).height(), list->sizeHintForIndex(at).height());
        }
        QVERIFY(w->box().shown().isEmpty());
    }

    // Three refusals, each given in a reply body under HTTP 200: each shows a warning with the
    // service's reason and leaves the shown messages, the edit text and the page as they were.
    void refusalsKeepWhatIsShownAndSayWhy() {
        FaultyProxy proxy(url());
        auto w = registered("Laptop", "Alice", proxy.url());
        QVERIFY(w->createDrop("Notes", "rbPublic"));
        QVERIFY(w->clickRow("DropList", 0));
        w->type("edtNewMessage", "first note");
        QVERIFY(w->click("btnAddMessage"));
        // Kept as a pointer to the model, so the later counts are taken on the same model the
        // messages were in.
        QAbstractItemModel* bubbles = &w->rows("lbMessageList");
        QCOMPARE(bubbles->rowCount(), 1);

        // The HTTP status is 200 but the body carries code 403, so the window must read the code
        // from the body.
        proxy.setFault(answer("PUT", "/MosspostAPI/Message", 200,
                              R"({"code":403,"message":"Message","errorMsg":"the drop is full"})"));
        w->type("edtNewMessage", "my words");
        QTest::keyClick(w->get<QPlainTextEdit>("edtNewMessage"), Qt::Key_Return);
        QVERIFY(w->waitIdle());
        QCOMPARE(w->box().shown(),
                 QStringList{q("The service did not store the message. You have no right to do "
                               "this.\nThe service said: the drop is full")});
        QCOMPARE(w->box().lastDetails(),
                 q(R"(The service did not store the message: the drop is full (reply code "403"))"));
        // The refused text stays in the edit so it can be sent again.
        QCOMPARE(w->textOf("edtNewMessage"), q("my words"));
        QCOMPARE(bubbles->rowCount(), 1);

        // A body code of 401 is reported as a failed login, with the service's text added.
        proxy.setFault(answer("GET", "/MosspostAPI/Drop", 200,
                              R"({"code":401,"errorMsg":"no token","mosspostData":{}})"));
        QVERIFY(w->click("btnReloadMsg"));
        QCOMPARE(w->box().last(),
                 q("The service did not return the drop's messages. Logging in to the service "
                   "failed.\nThe service said: no token"));
        QCOMPARE(bubbles->rowCount(), 1);
        QCOMPARE(w->page(), kMessages);

        // Here the code in the body is the string "503", and it is still read as a service
        // failure.
        proxy.setFault(answer("GET", "/MosspostAPI/DropSearch", 200, R"({"code":"503","drops":[]})"));
        // From the messages page back to the drop list, then to import and on to search.
        QVERIFY(w->click("btnBachToSrop"));
        QVERIFY(w->click("btnGotoImportDrop"));
        QVERIFY(w->click("btnGotoSearch"));
        QVERIFY(w->click("btnSearch"));
        QCOMPARE(w->box().last(),
                 q("The service did not answer the search. The service failed. Please try again "
                   "later."));
        QCOMPARE(w->box().lastDetails(), q(R"(The service did not answer the search (reply code "503"))"));
        // One box for each of the three refusals, all with the warning icon.
        QCOMPARE(w->box().shown().size(), 3);
        QCOMPARE(w->box().icons(), QList<TMPMessageBox::TIcon>(3, TMPMessageBox::TIcon::Warning));
    }

    // Two of three drops are deleted at the service; one reload removes both from the list and
    // from storage and names them in one box.
    void reloadRemovesEveryGoneDropAndNamesThemInOneBox() {
        auto w = registered("Laptop", "Alice");
        for (const char* alias : {"A", "B", "C"})
            QVERIFY(w->createDrop(alias, "rbPublic"));
        // Indices 0 and 2 are "A" and "C", the drops created first and third.
        for (size_t gone : {0u, 2u})
            w->session().api().deleteDrop(*w->session().curDropList()[gone]);
        QVERIFY(w->click("btnReloadDrops"));
        // The aliases follow the fixed text, one per line, in list order.
        QCOMPARE(w->box().shown(), QStringList{q(MPText::kDropsRemoved) + "\nA\nC"});
        QCOMPARE(w->rowCount("DropList"), 1);
        QCOMPARE(w->rowTexts("DropList", 0).front(), q("B"));
        QCOMPARE(w->storedDrops().size(), size_t(1));
        // A second reload finds nothing gone and adds no box.
        QVERIFY(w->click("btnReloadDrops"));
        QCOMPARE(w->box().shown().size(), 1);
    }

    // Each drop type with its stored code and list text; only the private secure type, code 4,
    // gets its key from rxCore.jar.
    void creatingEachTypeStoresItsCode_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<bool>("withTool");
        QTest::newRow("bulletin") << "rbBulletin" << 0 << "PUBLIC BULLETIN" << false;
        QTest::newRow("display") << "rbDisplay" << 1 << "PUBLIC DISPLAY" << false;
        QTest::newRow("hidden") << "rbPublic" << 2 << "HIDDEN DROP" << false;
        QTest::newRow("private") << "rbTypePrivate" << 3 << "PRIVATE DROP" << false;
        QTest::newRow("private secure, key by rxCore.jar")
            << "rbTypePrivateSecure" << 4 << "PRIVATE SECURE DROP" << true;
    }
    // Creates a drop of the given type and checks the stored fields; for the secure type it also
    // checks that the key came from rxCore.jar and not from /rxAPI.
    void creatingEachTypeStoresItsCode() {
        QFETCH(QString, button);
        QFETCH(int, code);
        QFETCH(QString, typeName);
        QFETCH(bool, withTool);
        std::optional<ScopedJavaRuns> java;
        // useTool must run before the window is made, or the window would still use /rxAPI.
        if (withTool) {
            useTool();
            java.emplace();
        }
        auto w = registered("Laptop", "Alice");
        QVERIFY(w->click("btnGtoCreateDrop"));
        QVERIFY(w->click("btnNewDrop"));
        // The first click, with no alias typed, is refused with its own box.
        QCOMPARE(w->box().shown(), QStringList{q(MPText::kNoAlias)});
        w->type("edtDropName", "Notes");
        w->get<QSpinBox>("edtMaxMsg")->setValue(50);
        w->get<QSpinBox>("edtTtl")->setValue(14);
        w->get<QRadioButton>(qPrintable(button))->setChecked(true);
        // Both counts are taken right before the create click, so only that click is measured.
        const size_t rxBefore = rxApiRequests();
        const size_t runsBefore = java ? java->runs() : 0;
        QVERIFY(w->click("btnNewDrop"));
        // With the tool, rxCore.jar ran at least once more and the server saw no new /rxAPI
        // request.
        if (java) { // the key was made by the tool, not by the service
            QVERIFY2(java->runs() > runsBefore, "rxCore.jar never ran");
            QCOMPARE(rxApiRequests(), rxBefore);
        }
        QCOMPARE(w->page(), kDrops);
        QCOMPARE(w->rowTexts("DropList", 0), (QStringList{"Notes", typeName}));
        TDropList stored = w->storedDrops();
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0]->droptype(), code);
        QCOMPARE(stored[0]->maxMsg(), 50);
        QCOMPARE(stored[0]->ttl(), 14);
        // The drop ID is 36 characters long.
        QCOMPARE(stored[0]->dropID().size(), size_t(36));
        // Only the private secure drop stores a communication key; every other type keeps it
        // empty.
        QCOMPARE(stored[0]->comKey().empty(), code != 4);
    }

    // A public drop's share page gives its coordinates and keeps the invite panel off; an own
    // private drop turns the panel on instead and leaves the coordinates empty.
    void sharePageGivesCoordinatesOfPublicDropsAndInvitesForOwnPrivateOnes() {
        auto w = registered("Laptop", "Alice");
        QVERIFY(w->createDrop("Board", "rbBulletin"));
        QVERIFY(w->createDrop("Secret", "rbTypePrivate"));
        QVERIFY(w->click("btnShareDrop"));
        QCOMPARE(w->page(), kExport);
        auto* combo = w->get<QComboBox>("cbDropSelect");
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(!w->get<QWidget>("pnlInvite")->isEnabled());
        // The exported text reads back as coordinates of the first drop, matched by its ID.
        TCoordinates read =
            TDropCoordinates::read(w->get<QPlainTextEdit>("memoExport")->toPlainText().toStdString());
        QVERIFY(read.drop);
        QCOMPARE(read.drop->dropID(), w->session().curDropList()[0]->dropID());
        w->choose("cbDropSelect", 1);
        QVERIFY(w->get<QWidget>("pnlInvite")->isEnabled());
        QVERIFY(w->get<QPlainTextEdit>("memoExport")->toPlainText().isEmpty());
        // An invite is valid for 5 days and grants read only unless the user changes it.
        QCOMPARE(w->get<QComboBox>("cmbInvValidDays")->currentText(), q("5"));
        QCOMPARE(w->get<QComboBox>("cmbInvPermissions")->currentText(), q("Read only"));
        QVERIFY(w->box().shown().isEmpty());
    }

    // The share page preselects the drop opened last; once all drops are deleted it is empty, and
    // copying leaves the clipboard alone.
    void sharePreselectsTheOpenedDropAndEmptiesWithTheList() {
        auto w = registered("Laptop", "Alice");
        QVERIFY(w->createDrop("Board", "rbBulletin"));
        QVERIFY(w->createDrop("Other board", "rbBulletin"));
        // Opening row 1 is what makes the share page preselect it later.
        QVERIFY(w->clickRow("DropList", 1));
        QVERIFY(w->click("btnBachToSrop"));
        QVERIFY(w->click("btnShareDrop"));
        QCOMPARE(w->get<QComboBox>("cbDropSelect")->currentIndex(), 1);
        QCOMPARE(TDropCoordinates::read(w->get<QPlainTextEdit>("memoExport")->toPlainText().toStdString())
                     .drop->alias(),
                 std::string("Other board"));
        QVERIFY(w->click("btnbachtoDrop"));
        // Always row 0, because each deletion moves the remaining drop up to row 0.
        for (int left = 2; left > 0; --left) {
            QVERIFY(w->clickRow("DropList", 0));
            QVERIFY(w->click("btnDeleteDrop"));
            QVERIFY(w->click("btnDeleteDropExecute"));
        }
        QCOMPARE(w->rowCount("DropList"), 0);
        // Set before the copy, so an unchanged clipboard shows that copying an empty export wrote
        // nothing.
        QGuiApplication::clipboard()->setText("mine");
        QVERIFY(w->click("btnShareDrop"));
        QCOMPARE(w->get<QComboBox>("cbDropSelect")->count(), 0);
        QVERIFY(w->get<QPlainTextEdit>("memoExport")->toPlainText().isEmpty());
        QVERIFY(!w->get<QWidget>("pnlInvite")->isEnabled());
        QVERIFY(w->click("btnCopyDropExport"));
        QCOMPARE(QGuiApplication::clipboard()->text(), q("mine"));
        QVERIFY(w->box().shown().isEmpty());
    }

    // An invite with the default read-only right: Bob redeems it with the right password after a
    // wrong one, can read but not post, and may not invite anyone.
    void inviteMadeInOneWindowIsRedeemedInAnother() {
        auto alice = registered("Laptop", "Alice");
        QVERIFY(alice->createDrop("Secret talk", "rbTypePrivateSecure"));
        // The message is posted through the session directly, so it is on the service before Bob
        // imports.
        alice->session().setCurrentDrop(0);
        QVERIFY(!alice->session().sendMessage("Alice", "only for us"));
        QVERIFY(alice->click("btnShareDrop"));
        QVERIFY(alice->get<QWidget>("pnlInvite")->isEnabled());
        alice->type("edtInvPasswd", "door code 7");
        QVERIFY(alice->click("btnCreateInvite"));
        const QString invite = alice->get<QPlainTextEdit>("memoExport")->toPlainText();
        QVERIFY(TDropCoordinates::read(invite.toStdString()).invite);
        QVERIFY(alice->click("btnCopyDropExport"));
        // The copy button puts exactly the invite text on the clipboard, which Bob's paste then
        // reads.
        QCOMPARE(QGuiApplication::clipboard()->text(), invite);

        auto bob = registered("Phone", "Bob");
        QVERIFY(bob->click("btnGotoImportDrop"));
        // Bob's password panel stays off until invite text is in the import field.
        QVERIFY(!bob->get<QWidget>("pnlImpPasswd")->isEnabled());
        QVERIFY(bob->click("btnPasteImport"));
        QCOMPARE(bob->get<QPlainTextEdit>("memoImport")->toPlainText(), invite);
        QVERIFY(bob->get<QWidget>("pnlImpPasswd")->isEnabled());
        bob->type("edtImpPasswd", "wrong");
        // A wrong password shows one box and keeps the import page.
        QVERIFY(bob->click("btnImportDrop"));
        QCOMPARE(bob->box().shown(), QStringList{q(MPText::kErrorImportingInvite)});
        QCOMPARE(bob->page(), kImport);
        bob->type("edtImpPasswd", "door code 7");
        QVERIFY(bob->click("btnImportDrop"));
        QCOMPARE(bob->page(), kDrops);
        QCOMPARE(bob->rowTexts("DropList", 0), (QStringList{"Secret talk", "PRIVATE SECURE DROP"}));

        // Read only: the message is readable, posting is refused, and nobody can be invited.
        QVERIFY(bob->clickRow("DropList", 0));
        QVERIFY(bob->rowTexts("lbMessageList", 0).contains("only for us"));
        // Read only: the post button is disabled.
        QVERIFY(!bob->get<QAbstractButton>("btnAddMessage")->isEnabled());
        bob->type("edtNewMessage", "may I?");
        QTest::keyClick(bob->get<QPlainTextEdit>("edtNewMessage"), Qt::Key_Return);
        QVERIFY(bob->waitIdle());
        // Return posts nothing either; the list still holds only Alice's message.
        QCOMPARE(bob->rowCount("lbMessageList"), 1);
        QVERIFY(bob->click("btnBachToSrop"));
        QVERIFY(bob->click("btnShareDrop"));
        QVERIFY(!bob->get<QWidget>("pnlInvite")->isEnabled());
        QVERIFY(bob->get<QPlainTextEdit>("memoExport")->toPlainText().isEmpty());
        // Earlier boxes are cleared, so the next check sees only the box from choosing the drop.
        bob->box().clear();
        bob->choose("cbDropSelect", 0);
        // Choosing the imported drop explains that Bob may not invite, and the invite panel stays
        // off.
        QCOMPARE(bob->box().shown(), QStringList{q(MPText::kNoInvitePermission)});
        QVERIFY(!bob->get<QWidget>("pnlInvite")->isEnabled());
    }

    // Each row pastes one text and gives the box expected after import, empty for none, and the
    // page the window stays on.
    void importByPaste_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("page");
        QTest::newRow("drop already in the list") << "own" << q(MPText::kDuplicateDrop) << kDrops;
        QTest::newRow("not coordinates") << "hello world" << q(MPText::kInvalidImport) << kImport;
        // No box, but the import page stays and nothing is added.
        QTest::newRow("coordinates of null") << "bnVsbA=="
                                             << "" << kImport;
    }
    // Pastes the row's text and imports it; in every row the list and the stored drops keep only
    // the one drop made first.
    void importByPaste() {
        QFETCH(QString, pasted);
        QFETCH(QString, message);
        QFETCH(int, page);
        auto w = registered("Laptop", "Alice");
        QVERIFY(w->createDrop("Mine", "rbPublic"));
        // The row "own" is replaced by the coordinates of the window's own drop, so the import
        // meets a duplicate.
        if (pasted == "own")
            pasted = QString::fromStdString(TDropCoordinates::write(*w->session().curDropList()[0]));
        QGuiApplication::clipboard()->setText(pasted);
        QVERIFY(w->click("btnGotoImportDrop"));
        QVERIFY(w->click("btnPasteImport"));
        // Pasting enables the import button, while the password panel stays off, as none of the
        // texts is an invite.
        QVERIFY(w->get<QAbstractButton>("btnImportDrop")->isEnabled());
        QVERIFY(!w->get<QWidget>("pnlImpPasswd")->isEnabled());
        QVERIFY(w->click("btnImportDrop"));
        QCOMPARE(w->box().shown(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(w->page(), page);
        QCOMPARE(w->rowCount("DropList"), 1);
        QCOMPARE(w->storedDrops().size(), size_t(1));
    }

    // The type filter by index: 0 finds bulletins and displays, 1 only bulletins, 2 only displays;
    // the hidden drop is never found.
    void searchFindsTheChosenTypes_data() {
        QTest::addColumn<int>("typeIndex");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("All Types") << 0 << QStringList{"board", "display"};
        QTest::newRow("Bulletins") << 1 << QStringList{"board"};
        QTest::newRow("Displays") << 2 << QStringList{"display"};
    }
    // Three drops with one tag, one per type, are searched with the chosen filter, and the aliases
    // found must be exactly the expected ones.
    void searchFindsTheChosenTypes() {
        QFETCH(int, typeIndex);
        QFETCH(QStringList, found);
        // The process ID and the counter make the tag unique to this run and this data row, so
        // drops left on the shared server by other tests or rows never match.
        const QString tag = QString("moss%1x%2").arg(getpid()).arg(++fHomes);
        auto w = registered("Laptop", "Alice");
        QVERIFY(w->createDrop(tag + " board", "rbBulletin"));
        QVERIFY(w->createDrop(tag + " display", "rbDisplay"));
        QVERIFY(w->createDrop(tag + " hidden", "rbPublic"));
        QVERIFY(w->click("btnGotoImportDrop"));
        QVERIFY(w->click("btnGotoSearch"));
        w->get<QComboBox>("cbPublicDropTypes")->setCurrentIndex(typeIndex);
        w->type("edtSearchPublicDrops", tag);
        QVERIFY(w->click("btnSearch"));
        QStringList aliases;
        // Aliases come from the alias role, not the displayed text.
        for (int row = 0; row < w->rowCount("lbDropSearchResult"); ++row)
            aliases << w->rowData("lbDropSearchResult", row, TMPRole::Alias).toString();
        for (QString& expected : found)
            expected = tag + " " + expected;
        // Sorted, as the service's order is not checked; the expected list is already in sorted
        // order.
        aliases.sort();
        QCOMPARE(aliases, found);
    }

    // A bulletin found by search imports once; importing it again is refused as a duplicate, and a
    // new search leaves the imported drop intact.
    void searchResultImportsOnceThenRefusesTheDuplicate() {
        // Unique to this process, so only Alice's drop matches on the shared server.
        const QString tag = QString("lichen%1").arg(getpid());
        auto alice = registered("Laptop", "Alice");
        QVERIFY(alice->createDrop(tag, "rbBulletin"));
        auto bob = registered("Phone", "Bob");
        QVERIFY(bob->click("btnGotoImportDrop"));
        QVERIFY(bob->click("btnGotoSearch"));
        bob->type("edtSearchPublicDrops", tag);
        QVERIFY(bob->click("btnSearch"));
        QCOMPARE(bob->rowCount("lbDropSearchResult"), 1);
        // The accessible text gives the alias and the drop's type.
        QCOMPARE(bob->rowData("lbDropSearchResult", 0, Qt::AccessibleTextRole).toString(),
                 tag + ", public bulletin");
        QVERIFY(bob->clickImport(0));
        QCOMPARE(bob->page(), kDrops);
        QVERIFY(bob->box().shown().isEmpty());
        QCOMPARE(bob->rowTexts("DropList", 0).front(), tag);
        QVERIFY(bob->click("btnGotoImportDrop"));
        QVERIFY(bob->click("btnGotoSearch"));
        // The old results are still on the search page, so row 0 is the same drop again.
        QVERIFY(bob->clickImport(0));
        QCOMPARE(bob->box().shown(), QStringList{q(MPText::kDuplicateDrop)});
        QCOMPARE(bob->page(), kDrops);
        QCOMPARE(bob->storedDrops().size(), size_t(1));
        // A new search releases the old results; the imported drop is a record of its own.
        QVERIFY(bob->click("btnGotoImportDrop"));
        QVERIFY(bob->click("btnGotoSearch"));
        // A new search replaces the old results; the imported drop must stay in the list with its
        // alias.
        QVERIFY(bob->click("btnSearch"));
        QCOMPARE(bob->rowTexts("DropList", 0).front(), tag);
        QCOMPARE(bob->session().curDropList()[0]->alias(), tag.toStdString());
    }

    // The owner deletes the drop at the service; a member only removes it from their own list.
    void deleteAsOwnerOrMember_data() {
        QTest::addColumn<bool>("owner");
        QTest::newRow("owner deletes at the service") << true;
        QTest::newRow("member removes it from the list") << false;
    }
    // Deletes Alice's "Shared" drop as its owner, or as Bob after he imported it, and then asks
    // the service whether it still exists.
    void deleteAsOwnerOrMember() {
        QFETCH(bool, owner);
        auto alice = registered("Laptop", "Alice");
        QVERIFY(alice->createDrop("Shared", "rbPublic"));
        QVERIFY(alice->createDrop("Other", "rbPublic"));
        std::unique_ptr<TWindowUnderTest> bob;
        // The window that deletes: Alice by default, Bob in the member row.
        TWindowUnderTest* w = alice.get();
        if (!owner) {
            bob = registered("Phone", "Bob");
            // Bob imports through the clipboard using the plain coordinates of Alice's first drop.
            QGuiApplication::clipboard()->setText(
                QString::fromStdString(TDropCoordinates::write(*alice->session().curDropList()[0])));
            QVERIFY(bob->click("btnGotoImportDrop"));
            QVERIFY(bob->click("btnPasteImport"));
            QVERIFY(bob->click("btnImportDrop"));
            w = bob.get();
        }
        // Taken before deleting, to probe the service and search the stored drops afterwards.
        const std::string dropID = w->session().curDropList()[0]->dropID();
        QVERIFY(w->clickRow("DropList", 0));
        QVERIFY(w->click("btnDeleteDrop"));
        QCOMPARE(w->page(), kDelete);
        // The delete page's text differs between the owner and a member.
        QCOMPARE(w->get<QLabel>("lblDelDrText")->text(),
                 q(owner ? MPText::kOwnerDelete : MPText::kLocalDelete));
        QVERIFY(w->click("btnCancelDelDrop"));
        // Cancelling returns to the messages page with the same drop open.
        QCOMPARE(w->page(), kMessages);
        QCOMPARE(w->session().currentDrop()->dropID(), dropID);
        QVERIFY(w->click("btnDeleteDrop"));
        QVERIFY(w->click("btnDeleteDropExecute"));
        QCOMPARE(w->page(), kDrops);
        QVERIFY2(w->box().shown().isEmpty(), qPrintable(w->box().shown().join(" | ")));
        for (const auto& drop : w->storedDrops())
            QVERIFY(drop->dropID() != dropID);
        // The owner's drop is gone at the service; a member's removal leaves it there for the owner.
        TMosspostBean probe(dropID, "", 0, 0, 0, 0, "", "");
        bool exists = true;
        try {
            // Asked through Alice's API; a 404 exception means the drop is gone at the service.
            alice->session().api().getDrop(probe, 0);
        } catch (const EMPAPI404NotFound&) {
            exists = false;
        }
        alice->session().api().setCurrentDrop(nullptr);
        // The drop must be gone only when its owner deleted it.
        QCOMPARE(exists, !owner);
    }

    // A server of its own, stopped while a drop is open, so preparing the deletion fails without
    // touching the shared server.
    void failingPreparationKeepsThePageAndShowsWhy() {
        auto own = std::make_unique<QTemporaryDir>();
        auto server = startLocalServer(*own);
        std::string home = fFolders->filePath("short-lived").toStdString();
        writeSettings(home, server->url());
        TWindowUnderTest w(home);
        QVERIFY(w.registerClient("Laptop", "Alice"));
        QVERIFY(w.createDrop("Here", "rbPublic"));
        QVERIFY(w.clickRow("DropList", 0));
        // The window does not notice until it next talks to the service.
        server->terminate();
        QVERIFY(w.click("btnDeleteDrop"));
        QCOMPARE(w.box().shown().size(), 1);
        // One box, and the messages page stays instead of moving on to the delete page.
        QCOMPARE(w.page(), kMessages);
    }

    // Four windows on one home in a row: setting a password, reopening with it, changing it, and
    // turning protection and encryption off again, each surviving a restart.
    void settingsPasswordRowsSurviveRestarts() {
        std::string home = newHome();
        {
            TWindowUnderTest w(home);
            QVERIFY(w.registerClient("Laptop", "Alice"));
            QVERIFY(w.createDrop("Diary", "rbPublic"));
            QVERIFY(w.click("SpeedButton1"));
            // The password rows stay disabled until protection is ticked.
            QVERIFY(!w.get<QWidget>("pnlPasswordProtect")->isEnabled());
            QVERIFY(w.get<QCheckBox>("cbRxApi")->isChecked());
            QVERIFY(!w.get<QCheckBox>("cbRxLocal")->isChecked());
            w.get<QCheckBox>("cbPasswordProtect")->setChecked(true);
            // Ticking protection also ticks encryption of the local files.
            QVERIFY(w.get<QCheckBox>("cbConfigCryptLocalFiles")->isChecked());
            QVERIFY(w.get<QWidget>("pnlPasswordProtect")->isEnabled());
            w.type("edtPassProt1", "first");
            // The second field differs by a typo, so saving is refused with the
            // differing-passwords box.
            w.type("edtPassProt2", "frist");
            QVERIFY(w.click("btnSaveConfig"));
            QCOMPARE(w.box().shown(), QStringList{q(MPText::kPasswordsDiffer)});
            w.type("edtPassProt2", "first");
            QVERIFY(w.click("btnSaveConfig"));
            QCOMPARE(w.page(), kDrops);
            // With encryption on, the drops are stored as drops.rxf.
            QVERIFY(fs::exists(w.mpd("drops.rxf")));
        }
        // True only when the click went through and the drop list opened; a wrong password leaves
        // the credentials page, so it gives false.
        const auto unlock = [](TWindowUnderTest& _w, const char* _password) {
            _w.type("edtPassword", _password);
            return _w.click("btnEnterPassword") && _w.page() == kDrops;
        };
        {
            TWindowUnderTest w(home);
            QCOMPARE(w.page(), kCredentials);
            QVERIFY(unlock(w, "first"));
            QCOMPARE(w.rowTexts("DropList", 0).front(), q("Diary"));
            QVERIFY(w.click("SpeedButton1"));
            QVERIFY(w.get<QCheckBox>("cbPasswordProtect")->isChecked());
            // The password fields are empty when the configuration page opens.
            QVERIFY(w.get<QLineEdit>("edtPassProt1")->text().isEmpty());
            w.type("edtPassProt1", "abandoned");
            QVERIFY(w.click("btnBackToMain"));
            QVERIFY(w.click("SpeedButton1"));
            // Text typed and left without saving is gone when the page is opened again.
            QVERIFY(w.get<QLineEdit>("edtPassProt1")->text().isEmpty());
            // Emptying the fields on the way in is no edit: saving untouched keeps the key.
            const std::string key = slurp(w.mpd("keystore/local.rx"));
            QVERIFY(w.click("btnSaveConfig"));
            QVERIFY(slurp(w.mpd("keystore/local.rx")) == key);
            QVERIFY(w.click("SpeedButton1"));
            w.type("edtPassProt1", "second");
            w.type("edtPassProt2", "second");
            // Both fields match, so the key is replaced, which the next window checks.
            QVERIFY(w.click("btnSaveConfig"));
        }
        {
            TWindowUnderTest w(home);
            // The old password fails after the change.
            QVERIFY(!unlock(w, "first"));
            QCOMPARE(w.box().last(), q(MPText::kPasswordIncorrect));
            QVERIFY(unlock(w, "second"));
            QCOMPARE(w.rowTexts("DropList", 0).front(), q("Diary"));
            QVERIFY(w.click("SpeedButton1"));
            w.get<QCheckBox>("cbPasswordProtect")->setChecked(false);
            w.get<QCheckBox>("cbConfigCryptLocalFiles")->setChecked(false);
            // Protection and encryption both off: the key file goes away.
            QVERIFY(w.click("btnSaveConfig"));
            QCOMPARE(w.page(), kDrops);
            QVERIFY(!fs::exists(w.mpd("keystore/local.rx")));
        }
        TWindowUnderTest w(home);
        // No password page anymore, and the drops are readable in plain drops.json.
        QCOMPARE(w.page(), kDrops);
        QCOMPARE(w.rowTexts("DropList", 0).front(), q("Diary"));
        QVERIFY(fs::exists(w.mpd("drops.json")));
    }

    // Protection without a password is refused at save, and while protection is ticked the
    // encryption box cannot be unticked.
    void protectionWithoutAPasswordIsRefusedAndKeepsEncryptionTicked() {
        auto w = registered("Laptop", "Alice");
        QVERIFY(w->click("SpeedButton1"));
        auto* crypt = w->get<QCheckBox>("cbConfigCryptLocalFiles");
        w->get<QCheckBox>("cbPasswordProtect")->setChecked(true);
        QVERIFY(crypt->isChecked());
        // A click on the encryption box while protection is ticked leaves it ticked.
        QTest::mouseClick(crypt, Qt::LeftButton);
        QVERIFY(crypt->isChecked());
        QVERIFY(w->click("btnSaveConfig"));
        // Saving without a password shows its box and stays on the configuration page.
        QCOMPARE(w->box().shown(), QStringList{q(MPText::kProtectNeedsPassword)});
        QCOMPARE(w->page(), kConfig);
        // No key was written, while the identity file is still there.
        QVERIFY(!fs::exists(w->mpd("keystore/local.rx")));
        QVERIFY(fs::exists(w->mpd("client.json")));
        w->get<QCheckBox>("cbPasswordProtect")->setChecked(false);
        // Unticking protection makes the encryption box usable again.
        QVERIFY(crypt->isEnabled());
    }

    // A nick typed in the configuration and never saved is used for posts in this window, while a
    // new window reads the stored nick.
    void nickEditedWithoutSavingPostsUnderTheNewNickUntilRestart() {
        auto w = registered("Laptop", "Alice");
        QVERIFY(w->createDrop("Talk", "rbPublic"));
        QVERIFY(w->click("SpeedButton1"));
        w->type("edtAuthor", "Ally");
        // The label follows the edit at once, without saving.
        QCOMPARE(w->get<QLabel>("lblNickAutor")->text(), q("writing as Ally"));
        QVERIFY(w->click("btnBackToMain"));
        QVERIFY(w->clickRow("DropList", 0));
        w->type("edtNewMessage", "hi");
        QVERIFY(w->click("btnAddMessage"));
        // The post carries the unsaved nick.
        QVERIFY(w->rowTexts("lbMessageList", 0).contains("Ally"));
        TWindowUnderTest again(w->home());
        // The stored nick is still the one registered.
        QCOMPARE(again.get<QLineEdit>("edtAuthor")->text(), q("Alice"));
    }

    // Picking a style applies its sheet at once; only saving stores it for the next window.
    void styleChangeAppliesAtOnceAndSaveStoresIt() {
        auto w = registered("Laptop", "Alice");
        // The sheet of style 1, "Dark", which the window must show after the change.
        const QString darkSheet = TMPStyle::load(1).sheet();
        QVERIFY(w->click("SpeedButton1"));
        // One step down from the first style, index 0, selects index 1.
        QTest::keyClick(w->get<QComboBox>("cbStyle"), Qt::Key_Down);
        QVERIFY(w->waitIdle());
        QCOMPARE(w->get<QComboBox>("cbStyle")->currentText(), q("Dark"));
        QCOMPARE(w->main().styleSheet(), darkSheet);
        QVERIFY(w->click("btnBackToMain"));
        QCOMPARE(w->main().styleSheet(), darkSheet);
        {
            TWindowUnderTest unsaved(w->home());
            // Not saved yet, so a new window on the same home shows the first style.
            QCOMPARE(unsaved.get<QComboBox>("cbStyle")->currentIndex(), 0);
        }
        QVERIFY(w->click("SpeedButton1"));
        QVERIFY(w->click("btnSaveConfig"));
        // After saving, a new window opens with Dark and its sheet.
        TWindowUnderTest saved(w->home());
        QCOMPARE(saved.get<QComboBox>("cbStyle")->currentText(), q("Dark"));
        QCOMPARE(saved.main().styleSheet(), darkSheet);
    }

    // A stored style number of 6 is outside indices 0 to 5: no sheet is applied, but the client
    // configuration keeps the value.
    void storedStyleOutsideTheSixAppliesNone() {
        std::string home = fFolders->filePath("odd-style").toStdString();
        // The third argument writes the style number into the settings.
        writeSettings(home, url(), 6);
        TWindowUnderTest w(home);
        QVERIFY(w.main().styleSheet().isEmpty());
        QCOMPARE(w.session().clientConfig()->UIStyle(), 6);
    }
};

// Creates the application and runs every private slot, with its data rows, in the order declared.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
