// The window refreshing by itself, against the real server: new messages come in without a click, the title
// and the markers follow, a user's action goes first, and the desktop is told through a notification
// service on a private session bus.
#include "FaultyProxy.h"
#include "MainWindowTestSupport.h"
#include "ServerProcess.h"
#include "SlowLinkProxy.h"
#include "mpExceptions.h"
#include "mpRefreshScheduler.h"
#include "mpRoles.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using mosspost::test::ServerProcess;

namespace {

constexpr int kDrops = 1, kMessages = 2;
const QString kTitle = QStringLiteral("Mosspost Messenger");

// What a notification service was asked to show.
struct TShown {
    QString appName;
    uint replacesId = 0;
    QString summary, body;
    QStringList actions;
    uint id = 0;
};

// Stands in for the desktop's notification service on the private bus.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotifications(const QString& _address)
        : fBus(QDBusConnection::connectToBus(_address, QStringLiteral("fake-notifications"))) {
        fRegistered = fBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                          QDBusConnection::ExportScriptableSlots) &&
                      fBus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~FakeNotifications() override {
        fBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }
    bool registered() const { return fRegistered; }
    QList<TShown> shown;

    // The user clicks the notification's body.
    void click(uint _id) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << _id << QStringLiteral("default");
        fBus.send(signal);
    }

public slots:
    Q_SCRIPTABLE uint Notify(const QString& app_name, uint replaces_id, const QString&,
                             const QString& summary, const QString& body, const QStringList& actions,
                             const QVariantMap&, int) {
        const uint id = replaces_id != 0 ? replaces_id : ++fLastId;
        shown.append({app_name, replaces_id, summary, body, actions, id});
        return id;
    }
    Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    QDBusConnection fBus;
    bool fRegistered = false;
    uint fLastId = 0;
};

bool marked(TWindowUnderTest& _w, int _row) {
    return _w.rowData("DropList", _row, TMPRole::NewMessages).toBool();
}

} // namespace

class LiveWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> fFolders;
    std::unique_ptr<ServerProcess> fServer;
    QProcess fBus;
    QString fBusAddress;
    int fHomes = 0;

    std::string newHome(const std::string& _serverUrl, int _dropsMs, int _openDropMs) {
        std::string home = fFolders->filePath(QString("home%1").arg(++fHomes)).toStdString();
        writeSettings(home, _serverUrl);
        writeLiveSettings(home, _dropsMs, _openDropMs);
        return home;
    }
    std::unique_ptr<TWindowUnderTest> registered(const QString& _name, int _dropsMs = 0, int _openDropMs = 0,
                                                 const std::string& _serverUrl = {}) {
        auto w = std::make_unique<TWindowUnderTest>(
            newHome(_serverUrl.empty() ? fServer->url() : _serverUrl, _dropsMs, _openDropMs));
        if (!w->registerClient(_name, _name))
            qWarning("registration failed: %s", qPrintable(w->box().shown().join(" | ")));
        return w;
    }
    // Alice's secure drop "Secret talk", and Bob holding it through an invite.
    void share(TWindowUnderTest& _alice, TWindowUnderTest& _bob) {
        QVERIFY(_alice.createDrop("Secret talk", "rbTypePrivateSecure"));
        const TMPShareOutcome invite =
            _alice.session().btnCreateInvite(0, "door code 7", 1, 5); // read and write
        QVERIFY(!invite.exportText.empty());
        QVERIFY(_bob.click("btnGotoImportDrop"));
        _bob.get<QPlainTextEdit>("memoImport")->setPlainText(QString::fromStdString(invite.exportText));
        _bob.type("edtImpPasswd", "door code 7");
        QVERIFY(_bob.click("btnImportDrop"));
        QCOMPARE(_bob.page(), kDrops);
        _alice.session().setCurrentDrop(0);
    }
    // _front takes the focus from _back; then a second passes, so that a new message is newer than the read.
    void toBackground(TWindowUnderTest& _back, TWindowUnderTest& _front) {
        _front.main().activateWindow();
        QTRY_VERIFY(!_back.main().isActiveWindow());
        QTest::qWait(1100);
    }
    void post(TWindowUnderTest& _w, const std::string& _text) {
        QVERIFY(!_w.session().sendMessage("Alice", _text));
    }

private slots:
    void initTestCase() {
        fFolders = std::make_unique<QTemporaryDir>();
        fServer = startLocalServer(*fFolders);
        // A bus of the test's own, set before the window's first look at the session bus.
        const QString socket = fFolders->filePath("bus");
        fBusAddress = "unix:path=" + socket;
        fBus.start(QStringLiteral("dbus-daemon"),
                   {"--session", "--nofork", "--nopidfile", "--address=" + fBusAddress});
        QVERIFY2(fBus.waitForStarted(), "dbus-daemon does not start: tools/deps.sh installs it");
        QTRY_VERIFY(QFile::exists(socket));
        qputenv("DBUS_SESSION_BUS_ADDRESS", fBusAddress.toUtf8());
    }
    void cleanupTestCase() {
        fServer.reset();
        fBus.terminate();
        fBus.waitForFinished();
    }

    void newMessagesComeInWithoutAClickAndTheListKeepsItsPlace() {
        auto alice = registered("Alice");
        auto bob = registered("Bob", 300, 300);
        share(*alice, *bob);
        QCOMPARE(bob->main().windowTitle(), kTitle);
        post(*alice, "first secret");
        // The markers refresh by themselves: the count and the marker come without a click.
        QTRY_COMPARE_WITH_TIMEOUT(bob->main().windowTitle(), "(1) " + kTitle, 15000);
        QVERIFY(marked(*bob, 0));
        QVERIFY(bob->clickRow("DropList", 0));
        QCOMPARE(bob->main().windowTitle(), kTitle);
        QVERIFY(!marked(*bob, 0));
        auto* list = bob->get<QListView>("lbMessageList");
        QCOMPARE(bob->rowCount("lbMessageList"), 1);
        bob->type("edtNewMessage", "a draft");
        QTest::qWait(1100); // the read time and the next message's time differ by a second at least
        // Enough messages for the list to scroll; it was at the bottom, so it follows them.
        for (int i = 0; i < 12; ++i)
            post(*alice, "secret " + std::to_string(i));
        QTRY_COMPARE_WITH_TIMEOUT(bob->rowCount("lbMessageList"), 13, 15000);
        QVERIFY(bob->rowTexts("lbMessageList", 12).contains("secret 11"));
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        QTRY_COMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        // Scrolled up to read, the list stays where the user put it.
        list->verticalScrollBar()->setValue(0);
        post(*alice, "while reading");
        QTRY_COMPARE_WITH_TIMEOUT(bob->rowCount("lbMessageList"), 14, 15000);
        QTest::qWait(100);
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QCOMPARE(bob->get<QPlainTextEdit>("edtNewMessage")->toPlainText(), QStringLiteral("a draft"));
        // Not marked read by the refresh: the drop counts until the user opens it again.
        QCOMPARE(bob->main().windowTitle(), "(1) " + kTitle);
        QCOMPARE(bob->page(), kMessages);
        QVERIFY(bob->waitIdle()); // the session is looked at between two refreshes
        QCOMPARE(bob->session().currentDrop()->alias(), std::string("Secret talk"));
        QVERIFY(bob->box().shown().isEmpty());
    }

    // Bob's window in the background: the service is told the alias of the drop, one notification per drop,
    // and a click on it opens the drop.
    void notificationsNameTheDropReplaceTheirPreviousOneAndOpenIt() {
        FakeNotifications service(fBusAddress);
        QVERIFY(service.registered());
        auto alice = registered("Alice");
        auto bob = registered("Bob", 200, 0);
        share(*alice, *bob);
        toBackground(*bob, *alice);
        post(*alice, "the secret text");
        QTRY_COMPARE_WITH_TIMEOUT(service.shown.size(), 1, 15000);
        const TShown first = service.shown.front();
        QCOMPARE(first.appName, kTitle);
        QCOMPARE(first.summary, QStringLiteral("Secret talk"));
        QCOMPARE(first.body, QStringLiteral("New messages"));
        QCOMPARE(first.actions, (QStringList{"default", "Open"}));
        QCOMPARE(first.replacesId, 0u);
        QTest::qWait(1100);
        post(*alice, "another secret text");
        QTRY_COMPARE_WITH_TIMEOUT(service.shown.size(), 2, 15000);
        QCOMPARE(service.shown.last().replacesId, first.id);
        for (const TShown& n : service.shown)
            QVERIFY(!(n.summary + n.body + n.actions.join(' ')).contains("secret text"));
        QCOMPARE(bob->page(), kDrops);
        service.click(first.id);
        QTRY_COMPARE_WITH_TIMEOUT(bob->page(), kMessages, 15000);
        QVERIFY(bob->waitIdle());
        QCOMPARE(bob->rowCount("lbMessageList"), 2);
        QCOMPARE(bob->main().windowTitle(), kTitle);
    }

    void switchedOffOrWithoutAServiceNothingIsShownAndNothingFails() {
        auto alice = registered("Alice");
        auto bob = registered("Bob", 200, 0);
        share(*alice, *bob);
        toBackground(*bob, *alice);
        post(*alice, "nobody listens"); // no service owns the name on the bus
        QTRY_COMPARE_WITH_TIMEOUT(bob->main().windowTitle(), "(1) " + kTitle, 15000);
        QVERIFY(bob->box().shown().isEmpty());

        FakeNotifications service(fBusAddress);
        QVERIFY(service.registered());
        QVERIFY(bob->click("SpeedButton1"));
        bob->get<QCheckBox>("cbNotify")->setChecked(false);
        QVERIFY(bob->click("btnBackToMain"));
        QTest::qWait(1100);
        post(*alice, "still nobody");
        QTest::qWait(2000);
        QVERIFY(service.shown.isEmpty());
        QVERIFY(bob->box().shown().isEmpty());
    }

    // The service fails every read: the refresh backs off, doubling its wait each time, the status line says
    // the client is offline, and no box is shown; once the service answers again the status line recovers.
    void failuresBackOffAndTheStatusLineSaysOffline() {
        FaultyProxy proxy(fServer->url());
        auto w = registered("Laptop", 100, 0, proxy.url());
        QVERIFY(w->createDrop("Notes", "rbPublic"));
        const QString online = w->status();
        QVERIFY(online.startsWith("Client: Laptop:Logged in to "));
        proxy.setFault([](const httplib::Request& _req, httplib::Response& _out, const Forward& _pass) {
            if (_req.path.ends_with("/Drop")) {
                _out.status = 503;
                _out.set_content(R"({"code":503,"message":"Drop","errorMsg":"down"})", "application/json");
                return;
            }
            _pass(_out);
        });
        QTRY_COMPARE_WITH_TIMEOUT(w->status(), QStringLiteral("Client: Laptop:OFFLINE"), 10000);
        const int first = proxy.seen("GET /MosspostAPI/Drop");
        // Waits of 200, 400, 800 and 1600 ms follow: at most four more tries in three seconds, where every
        // 100 ms would have made thirty.
        QTest::qWait(3000);
        QVERIFY2(proxy.seen("GET /MosspostAPI/Drop") - first <= 4,
                 qPrintable(QString::number(proxy.seen("GET /MosspostAPI/Drop") - first)));
        QVERIFY(w->box().shown().isEmpty());
        proxy.setFault({});
        QTRY_COMPARE_WITH_TIMEOUT(w->status(), online, 15000);
        QVERIFY(w->box().shown().isEmpty());
    }

    // The waits after failures in a row: doubled each time, never beyond five minutes unless the interval
    // itself is longer, and back to the interval after one success.
    void backoffStopsAtFiveMinutes_data() {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("no failure") << 10000 << 0 << 10000;
        QTest::newRow("one failure doubles") << 10000 << 1 << 20000;
        QTest::newRow("five reach the cap") << 10000 << 5 << TMPRefreshScheduler::kLongestBackoffMs;
        QTest::newRow("many stay at the cap") << 10000 << 60 << TMPRefreshScheduler::kLongestBackoffMs;
        QTest::newRow("a longer interval is its own cap") << 600000 << 3 << 600000;
    }
    void backoffStopsAtFiveMinutes() {
        QFETCH(int, intervalMs);
        QFETCH(int, failures);
        QFETCH(int, waitMs);
        constexpr TMPOperation op = TMPOperation::refreshInBackground;
        TMPRefreshScheduler scheduler;
        scheduler.setActive(true);
        scheduler.setIntervals(intervalMs, 0);
        QCOMPARE(scheduler.armedMs(op), intervalMs);
        for (int i = 0; i < failures; ++i)
            scheduler.ended(op, TMPRefreshScheduler::TEnd::failed);
        QCOMPARE(scheduler.armedMs(op), waitMs);
        scheduler.ended(op, TMPRefreshScheduler::TEnd::succeeded);
        QCOMPARE(scheduler.armedMs(op), intervalMs);
    }

    // Through a slow link, with the markers refreshing every 100 ms: a refresh that falls due while the
    // user's reload runs waits for it; a user's action stops a running refresh; neither changes the open
    // drop.
    void aUsersActionGoesFirstAndTheOpenDropStays() {
        SlowLinkProxy proxy("127.0.0.1", fServer->port(), 0);
        auto w = registered("Laptop", 100, 0, "http://127.0.0.1:" + std::to_string(proxy.port()));
        for (const char* alias : {"One", "Two", "Three"})
            QVERIFY(w->createDrop(alias, "rbPublic"));
        QVERIFY(w->clickRow("DropList", 1));
        TMPSessionWorker& worker = w->main().worker();
        bool userRunning = false;
        int beside = 0, after = 0;
        connect(&worker, &TMPSessionWorker::operationStarted, this, [&](TMPOperation _op) {
            if (!isBackground(_op))
                userRunning = true;
            else
                ++(userRunning ? beside : after);
        });
        connect(&worker, &TMPSessionWorker::operationFinished, this, [&](TMPOperation _op) {
            if (!isBackground(_op))
                userRunning = false;
        });
        QSignalSpy ended(&w->main(), &TMain::refreshedByItself);

        proxy.setDelayMs(300);
        QTest::mouseClick(w->get<QAbstractButton>("btnReloadMsg"), Qt::LeftButton);
        QVERIFY(userRunning);
        after = 0;
        QVERIFY(w->waitIdle());
        QCOMPARE(beside, 0);
        QTRY_VERIFY_WITH_TIMEOUT(after > 0, 10000); // the refresh that waited goes once the reload ended

        QTRY_VERIFY_WITH_TIMEOUT(worker.running() == TMPOperation::refreshInBackground, 10000);
        ended.clear();
        QTest::mouseClick(w->get<QAbstractButton>("btnReloadMsg"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 10000);
        QCOMPARE(ended.front(), (QList<QVariant>{false, true}));
        QVERIFY(w->waitIdle());
        QCOMPARE(beside, 0);
        QCOMPARE(w->page(), kMessages);
        QCOMPARE(w->session().currentDrop()->alias(), std::string("Two"));
        QCOMPARE(w->get<QWidget>("pnlOperation")->isVisible(), false);
        QVERIFY2(w->box().shown().isEmpty(), qPrintable(w->box().shown().join("|")));
    }
};

QTEST_MAIN(LiveWindowTest)
#include "LiveWindowTest.moc"
