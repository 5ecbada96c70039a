// The window while its session works on a slow link: it keeps drawing, shows what runs, cancels reads at
// once, lets a write finish, and closes without leaving anything half-written.
#include "MainWindowTestSupport.h"
#include "ServerProcess.h"
#include "SlowLinkProxy.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <map>
#include <memory>
#include <sys/stat.h>

using mosspost::test::ServerProcess;
namespace fs = std::filesystem;

namespace {

// More drops than the client opens connections to a host (8), so a refresh takes two rounds of replies
// and its count stays on screen between them.
constexpr int kDrops = 12;

// Every file under the data folder with its bytes and its inode: a file saved again (written to a
// temporary file and renamed) has another inode even with the same bytes.
std::map<std::string, std::pair<std::string, ino_t>> localFiles(const std::string& _home) {
    std::map<std::string, std::pair<std::string, ino_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(_home)) {
        struct stat st {};
        if (entry.is_regular_file() && ::stat(entry.path().c_str(), &st) == 0)
            files[entry.path().string()] = {slurp(entry.path()), st.st_ino};
    }
    return files;
}

// The longest pause between the ticks of a 5 ms timer while it runs.
class TStallMeter {
public:
    TStallMeter() {
        FClock.start();
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            FLongest = std::max(FLongest, FClock.restart());
            ++FTicks;
        });
        FTimer.start(5);
    }
    qint64 longestMs() const { return FLongest; }
    int ticks() const { return FTicks; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLongest = 0;
    int FTicks = 0;
};

// What a list model told its views: the first row of each insertion and removal, changes, moves, resets.
struct TRowSignals {
    explicit TRowSignals(QAbstractItemModel& _rows) {
        QObject::connect(&_rows, &QAbstractItemModel::rowsInserted, &FHere,
                         [this](const QModelIndex&, int _first, int) { inserted << _first; });
        QObject::connect(&_rows, &QAbstractItemModel::rowsRemoved, &FHere,
                         [this](const QModelIndex&, int _first, int) { removed << _first; });
        QObject::connect(&_rows, &QAbstractItemModel::dataChanged, &FHere, [this] { ++changed; });
        QObject::connect(&_rows, &QAbstractItemModel::rowsMoved, &FHere, [this] { ++moved; });
        QObject::connect(&_rows, &QAbstractItemModel::modelReset, &FHere, [this] { ++reset; });
        QObject::connect(&_rows, &QAbstractItemModel::layoutChanged, &FHere, [this] { ++reset; });
    }
    int all() const { return static_cast<int>(inserted.size() + removed.size()) + changed + moved + reset; }
    void clear() {
        inserted.clear();
        removed.clear();
        changed = moved = reset = 0;
    }

    QList<int> inserted, removed;
    int changed = 0, moved = 0, reset = 0;

private:
    QObject FHere; // ends the connections with this record
};

} // namespace

class ResponsiveWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> fFolders;
    std::unique_ptr<ServerProcess> fServer;
    std::unique_ptr<SlowLinkProxy> fProxy;
    std::string fHome;

    // A window whose client talks to the server through the proxy and holds kDrops public drops.
    std::unique_ptr<TWindowUnderTest> window() { return std::make_unique<TWindowUnderTest>(fHome); }
    // Waits until the proxy has seen _count more request heads than _before.
    bool waitRequests(int _before, int _count) {
        return QTest::qWaitFor([&] { return fProxy->requests() >= _before + _count; }, 30000);
    }

private slots:
    void initTestCase() {
        fFolders = std::make_unique<QTemporaryDir>();
        fServer = startLocalServer(*fFolders);
    }
    void cleanupTestCase() { fServer.reset(); }
    void init() {
        fProxy = std::make_unique<SlowLinkProxy>("127.0.0.1", fServer->port(), 0);
        fHome =
            fFolders
                ->filePath(QString("home-%1-%2").arg(QTest::currentTestFunction(), QTest::currentDataTag()))
                .toStdString();
        writeSettings(fHome, "http://127.0.0.1:" + std::to_string(fProxy->port()));
        TWindowUnderTest w(fHome);
        QVERIFY(w.registerClient("Laptop", "Alice"));
        for (int i = 0; i < kDrops; ++i)
            QVERIFY(w.createDrop(QString("Drop %1").arg(i), "rbPublic"));
    }
    void cleanup() { fProxy.reset(); }

    void windowKeepsDrawingAndShowsProgressWhileARefreshWaitsOnTheLink() {
        auto w = window();
        fProxy->setDelayMs(1000); // each request waits two seconds at least
        TStallMeter meter;
        QStringList progress;
        auto* label = w->get<QLabel>("lblOperation");
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (label->isVisible() && !progress.contains(label->text()))
                progress << label->text();
        });
        watch.start(20);
        QTest::mouseClick(w->get<QAbstractButton>("btnReloadDrops"), Qt::LeftButton);
        QVERIFY(w->main().busy());
        QVERIFY(!w->get<QWidget>("btnReloadDrops")->isEnabled());
        QVERIFY(!w->get<QWidget>("DropList")->isEnabled());
        QVERIFY(w->get<QWidget>("btnCancelOperation")->isVisible());
        // The shortcuts rest while it runs: Ctrl+N leaves the page as it is.
        QTest::keyClick(&w->main(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(w->page(), static_cast<int>(TMPPage::tabDrops));
        QVERIFY(w->waitIdle());
        // A blocked window would have paused for a whole request, two seconds or more.
        QVERIFY2(meter.longestMs() < 1000, qPrintable(QString::number(meter.longestMs())));
        QVERIFY(meter.ticks() > 100);
        // Replies come a round at a time, so the count may pass 1 before a tick sees it.
        const QRegularExpression counted(QString("^Refreshing drops [1-9][0-9]* of %1$").arg(kDrops));
        QVERIFY2(!progress.filter(counted).isEmpty(), qPrintable(progress.join("|")));
        QVERIFY(w->get<QWidget>("btnReloadDrops")->isEnabled());
        QVERIFY(!w->get<QWidget>("btnCancelOperation")->isVisible());
        QCOMPARE(w->status(),
                 QString("Client: Laptop:Logged in to http://127.0.0.1:%1/MosspostAPI").arg(fProxy->port()));
        QVERIFY(w->box().shown().isEmpty());
    }

    // Start-up reads the version, logs in and refreshes every drop; the link turns slow at the first drop.
    void cancelOrCloseStopsAStartUpRefreshAtOnceAndSavesNothing_data() {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("Esc") << false;
        QTest::newRow("closing the window") << true;
    }
    void cancelOrCloseStopsAStartUpRefreshAtOnceAndSavesNothing() {
        QFETCH(bool, byClosing);
        const auto before = localFiles(fHome);
        fProxy->setDelayMs(150);
        const int seen = fProxy->requests();
        TMPMessageBox box(TMPMessageBox::TMode::Recorded);
        setenv("XDG_DATA_HOME", fHome.c_str(), 1);
        TMain main(box);
        main.show();
        QVERIFY(waitRequests(seen, 4)); // version, login question and answer, the first drop
        fProxy->setDelayMs(30000);
        QTest::qWait(300);
        QVERIFY(main.busy());
        QElapsedTimer stopped;
        stopped.start();
        if (byClosing)
            main.close();
        else
            QTest::keyClick(&main, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!main.busy(), 10000);
        QVERIFY(stopped.elapsed() < 10000);
        QVERIFY2(box.shown().isEmpty(), qPrintable(box.shown().join("|")));
        if (byClosing)
            QTRY_VERIFY_WITH_TIMEOUT(!main.isVisible(), 10000);
        else
            QCOMPARE(main.findChild<QListView*>("DropList")->model()->rowCount(),
                     kDrops); // as read from the file
        QVERIFY(localFiles(fHome) == before);
    }

    void aPostWhoseWriteBeganFinishesDespiteCancel() {
        auto w = window();
        QVERIFY(w->clickRow("DropList", 0));
        fProxy->setDelayMs(1000);
        const int seen = fProxy->requests();
        w->type("edtNewMessage", "sent before the cancel");
        QTest::mouseClick(w->get<QAbstractButton>("btnAddMessage"), Qt::LeftButton);
        QVERIFY(waitRequests(seen, 1)); // the message is on its way
        QTest::keyClick(&w->main(), Qt::Key_Escape);
        QVERIFY(w->waitIdle());
        QVERIFY(w->box().shown().isEmpty());
        QCOMPARE(w->rowCount("lbMessageList"), 1);
        QVERIFY(w->rowTexts("lbMessageList", 0).contains("sent before the cancel"));
        QVERIFY(w->textOf("edtNewMessage").isEmpty());
    }

    // Rows change one by one as the snapshots say: nothing for an unchanged reload, one row more for a new
    // drop or message, one row less for a removed drop; never a reset, so selection and scrolling stay.
    void listsChangeByTheRowsThatChangedOnly() {
        auto w = window();
        TRowSignals drops(w->rows("DropList"));
        QVERIFY(w->click("btnReloadDrops"));
        QCOMPARE(drops.all(), 0);
        QVERIFY(w->createDrop("One more", "rbPublic"));
        QCOMPARE(drops.inserted, (QList<int>{kDrops}));
        QCOMPARE(drops.removed.size() + drops.reset, 0);

        QVERIFY(w->clickRow("DropList", kDrops));
        w->type("edtNewMessage", "first");
        QVERIFY(w->click("btnAddMessage"));
        TRowSignals messages(w->rows("lbMessageList"));
        QVERIFY(w->click("btnReloadMsg"));
        QCOMPARE(messages.all(), 0);
        w->type("edtNewMessage", "second");
        QVERIFY(w->click("btnAddMessage"));
        QCOMPARE(messages.inserted, (QList<int>{1}));
        QCOMPARE(messages.all(), 1);
        QCOMPARE(w->rowTexts("lbMessageList", 1).last(), QString("second"));

        drops.clear();
        QVERIFY(w->click("btnDeleteDrop"));
        QVERIFY(w->click("btnDeleteDropExecute"));
        QCOMPARE(drops.removed, (QList<int>{kDrops}));
        QCOMPARE(drops.all(), 1);
        QCOMPARE(w->rowCount("DropList"), kDrops);
        QVERIFY(w->box().shown().isEmpty());
    }
};

QTEST_MAIN(ResponsiveWindowTest)
#include "ResponsiveWindowTest.moc"
