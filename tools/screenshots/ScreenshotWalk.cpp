// Walks the window through every page against a fresh local server and saves one picture per page:
// registration, drops of every type with a new-message marker, own and other bubbles, new drop, share
// (public and private), import, search, delete, settings, the password page, and the drop list and the
// messages in each style.
#include "MainWindowTestSupport.h"
#include "ServerProcess.h"
#include "mpLiveSettings.h"
#include "mpRoles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <memory>

using mosspost::test::ServerProcess;

namespace {

// Drives three windows, Ann, Ben and Cid, each with its own home folder, against one server. It
// counts failed steps instead of stopping at the first.
class TWalk {
public:
    explicit TWalk(QString _outDir) : FOut(std::move(_outDir)) {
        FServer = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--http", "--db",
                                     "sqlite:" + FFolders.filePath("store.db").toStdString()});
    }

    int run() {
        auto ann = window("ann");
        ann->type("edtClientName", "Laptop");
        ann->type("edtRegNick", "Ann");
        // Taken before registering, so the picture shows the filled-in registration page.
        shot(*ann, "01-register");
        check(ann->registerClient("Laptop", "Ann"), "register Ann");
        const std::pair<const char*, const char*> drops[] = {{"Town board", "rbBulletin"},
                                                             {"Notice wall", "rbDisplay"},
                                                             {"Garden club", "rbPublic"},
                                                             {"Family", "rbTypePrivate"},
                                                             {"Secret plans", "rbTypePrivateSecure"}};
        // Five drops, one per type button. Town board is created first, and the later steps open
        // row 0 as Town board.
        for (auto [alias, type] : drops)
            check(ann->createDrop(alias, type), alias);
        post(*ann, 0, "Welcome to the town board! Market day is on Saturday.");

        auto ben = window("ben");
        check(ben->registerClient("Phone", "Ben"), "register Ben");
        check(ben->click("btnGotoImportDrop") && ben->click("btnGotoSearch"), "search page");
        // A one-letter search. importFirstResult then finds Town board among the results by its
        // alias, not by its row.
        ben->type("edtSearchPublicDrops", "o");
        check(ben->click("btnSearch"), "search");
        shot(*ben, "09-search-results");
        importFirstResult(*ben, "Town board");
        // Message times have whole seconds: a later second makes Ben's message new for Ann.
        QTest::qWait(1100);
        post(*ben, 0, "Thanks Ann! I will bring apples and pears, and a cake for the stand.");

        check(ann->click("btnReloadDrops"), "reload drops");
        shot(*ann, "02-drops-with-new-message");
        // The same view again, with the window title drawn above it.
        shot(*ann, "02b-title-count", true);
        check(ann->clickRow("DropList", 0), "open Town board");
        shot(*ann, "03-messages");
        check(ann->click("btnBachToSrop"), "back");

        check(ann->click("btnGtoCreateDrop"), "new drop page");
        ann->type("edtDropName", "Book club");
        shot(*ann, "04-new-drop");
        check(ann->click("btnCancelNewDrop"), "cancel new drop");

        check(ann->click("btnShareDrop"), "share page");
        shot(*ann, "05-share-public");
        ann->choose("cbDropSelect", 3);
        ann->type("edtInvPasswd", "door code 7");
        check(ann->click("btnCreateInvite"), "create invite");
        shot(*ann, "06-share-private");
        // The invite text is reused below as Ben's import input, with the same password.
        const QString invite = ann->get<QPlainTextEdit>("memoExport")->toPlainText();
        check(ann->click("btnbachtoDrop"), "back");

        check(ben->click("btnGotoImportDrop"), "import page");
        ben->get<QPlainTextEdit>("memoImport")->setPlainText(invite);
        ben->type("edtImpPasswd", "door code 7");
        shot(*ben, "07-import");
        // Ben goes back after the picture; no import button is clicked.
        check(ben->click("btnBack2Drop"), "back");

        check(ann->clickRow("DropList", 1), "open Notice wall");
        check(ann->click("btnDeleteDrop"), "delete page");
        shot(*ann, "08-delete");
        check(ann->click("btnCancelDelDrop") && ann->click("btnBachToSrop"), "cancel delete");

        check(ann->click("SpeedButton1"), "settings page");
        shot(*ann, "10-settings");
        check(ann->click("btnBackToMain"), "back");

        // Another second passes, so Ben's new message is newer than what Ann has seen and the drop
        // lists in each style show a new-message marker.
        QTest::qWait(1100);
        post(*ben, 0, "See you there!");
        check(ann->click("btnReloadDrops"), "reload drops");
        // Cid has no drops, which the empty-list pictures in everyPage need.
        auto cid = window("cid");
        check(cid->registerClient("Tablet", "Cid"), "register Cid");
        const char* styles[] = {"Transperent", "Dark", "Graphite", "Blue", "Light", "Win10Dark"};
        // styles names the six indices for the file names only: index 2 is saved as
        // 12-style-2-Graphite.
        for (int style = 0; style < 6; ++style) {
            check(ann->click("SpeedButton1"), "settings page");
            ann->choose("cbStyle", style);
            check(ann->click("btnSaveConfig"), "save style");
            shot(*ann, QString("12-style-%1-%2").arg(style).arg(styles[style]));
        }
        // Opening the drop takes its marker: every page in each style comes after the drop lists.
        for (int style = 0; style < 6; ++style)
            everyPage(*ann, *cid, QString("%1-%2").arg(style).arg(styles[style]), style);
        check(ann->click("SpeedButton1"), "settings page");
        // Back to style 0 before the password protection is set.
        ann->choose("cbStyle", 0);
        check(ann->click("btnSaveConfig"), "save style");
        check(ann->protectWithPassword("moss and lichen"), "password protection");
        const std::string annHome = ann->home();
        // Ann's window is destroyed first, so that a new window can open her home and show the
        // password page set up just before.
        ann.reset();
        TWindowUnderTest locked(annHome);
        locked.get<QLineEdit>("edtPassword")->setText("moss and lichen");
        shot(locked, "11-password");
        return FFailures == 0 ? 0 : 1;
    }

private:
    // Every page of Ann's window in one style, Cid's empty lists and an error box.
    void everyPage(TWindowUnderTest& _ann, TWindowUnderTest& _cid, const QString& _style, int _index) {
        // Both windows switch to the same style before any picture is taken.
        for (TWindowUnderTest* w : {&_ann, &_cid}) {
            check(w->click("SpeedButton1"), "settings page");
            w->choose("cbStyle", _index);
            check(w->click("btnSaveConfig"), "save style");
        }
        const QString at = "20-style-" + _style + "-";
        shot(_ann, at + "01-drops");
        check(_ann.clickRow("DropList", 0), "open Town board");
        shot(_ann, at + "02-messages");
        check(_ann.click("btnDeleteDrop"), "delete page");
        shot(_ann, at + "03-delete");
        check(_ann.click("btnCancelDelDrop") && _ann.click("btnBachToSrop"), "cancel delete");
        check(_ann.click("btnGtoCreateDrop"), "new drop page");
        shot(_ann, at + "04-new-drop");
        check(_ann.click("btnCancelNewDrop"), "cancel new drop");
        check(_ann.click("btnShareDrop"), "share page");
        shot(_ann, at + "05-share");
        check(_ann.click("btnbachtoDrop") && _ann.click("btnGotoImportDrop"), "import page");
        shot(_ann, at + "06-import");
        check(_ann.click("btnGotoSearch"), "search page");
        _ann.type("edtSearchPublicDrops", "o");
        check(_ann.click("btnSearch"), "search");
        shot(_ann, at + "07-search");
        check(_ann.click("btnBackToDropsFromImportPublic") && _ann.click("SpeedButton1"), "settings");
        shot(_ann, at + "08-settings");
        check(_ann.click("btnBackToMain"), "back");

        shot(_cid, at + "09-empty-drops");
        check(_cid.click("btnGotoImportDrop") && _cid.click("btnGotoSearch"), "search page");
        // A search text no drop matches, for the empty-result picture.
        _cid.type("edtSearchPublicDrops", "no drop is called like this");
        check(_cid.click("btnSearch"), "search");
        shot(_cid, at + "10-empty-search");
        check(_cid.click("btnBackToDropsFromImportPublic"), "back");
        check(_cid.createDrop("Quiet corner", "rbPublic"), "create Quiet corner");
        check(_cid.clickRow("DropList", 0), "open Quiet corner");
        shot(_cid, at + "11-empty-messages");
        // Gone again, so that the next style's drop list is empty too.
        check(_cid.click("btnDeleteDrop") && _cid.click("btnDeleteDropExecute"), "delete Quiet corner");
        // Checked so that a leftover drop cannot show up in the next style's 09-empty-drops.
        check(_cid.rowCount("DropList") == 0, "Cid's drop list empty again");
        errorBox(_ann, at + "12-error-box");
    }

    // The box a failure shows, as the window would show it, with its details open.
    void errorBox(TWindowUnderTest& _w, const QString& _name) {
        // Built directly through TMPMessageBox::make with the main window as parent, not through a
        // failing request; the texts are fixed.
        const auto box = TMPMessageBox::make(
            &_w.main(),
            "The service did not store the message. This is too long for the service.\nThe service said: "
            "the text holds more than 400 bytes",
            "The service did not store the message: the text holds more than 400 bytes (reply code \"413\")",
            TMPMessageBox::TIcon::Warning);
        box->show();
        // Clicking each ActionRole button opens the details before the grab.
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == QMessageBox::ActionRole)
                b->click(); // Show Details
        }
        // Waits 150 ms so the box is laid out and painted before grab.
        QTest::qWait(150);
        const QString path = QDir(FOut).filePath(_name + ".png");
        // A failed save counts as a failed step, but the walk goes on.
        if (!box->grab().save(path))
            check(false, "save " + path.toStdString());
        std::printf("%s\n", qPrintable(path));
    }

    std::unique_ptr<TWindowUnderTest> window(const char* _name) {
        const std::string home = FFolders.filePath(_name).toStdString();
        // Each window gets a home folder named after it under the temporary folder, with settings
        // that point at this run's server.
        writeSettings(home, FServer->url());
        // The window's own defaults, as a new user has them: it refreshes by itself.
        writeLiveSettings(home, TMPLiveSettings::kDefaultDropsMs, TMPLiveSettings::kDefaultOpenDropMs);
        return std::make_unique<TWindowUnderTest>(home);
    }

    // _withTitle: with a bar that shows the window's title as a desktop's frame would (Xvfb has no window
    // manager to draw one).
    void shot(TWindowUnderTest& _w, const QString& _name, bool _withTitle = false) {
        QTest::qWait(150);
        const QString path = QDir(FOut).filePath(_name + ".png");
        // grab renders only the main window's widgets, with no desktop frame.
        QPixmap picture = _w.main().grab();
        if (_withTitle) {
            constexpr int kBar = 30;
            // The picture grows by the bar's 30 pixels: an 800 × 600 window gives an 800 × 630
            // file, with the title centred in the top 30 and the window drawn below from y = 30.
            QPixmap framed(picture.width(), picture.height() + kBar);
            framed.fill(QColor(0x30, 0x30, 0x30));
            QPainter painter(&framed);
            painter.setPen(Qt::white);
            painter.drawText(QRect(0, 0, framed.width(), kBar), Qt::AlignCenter, _w.main().windowTitle());
            painter.drawPixmap(0, kBar, picture);
            painter.end();
            picture = framed;
        }
        if (!picture.save(path))
            check(false, "save " + path.toStdString());
        std::printf("%s\n", qPrintable(path));
        // Lists the message boxes the window recorded since the previous shot, then clears them,
        // so each picture reports only its own.
        for (const QString& text : _w.box().shown())
            std::printf("  message box: %s\n", qPrintable(text));
        _w.box().clear();
    }

    void post(TWindowUnderTest& _w, int _row, const QString& _text) {
        // Opens the drop at the row, adds the message and goes back, so the window ends on the
        // drop list.
        check(_w.clickRow("DropList", _row), "open drop");
        _w.type("edtNewMessage", _text);
        check(_w.click("btnAddMessage"), "post");
        check(_w.click("btnBachToSrop"), "back");
    }

    void importFirstResult(TWindowUnderTest& _w, const std::string& _alias) {
        for (int row = 0; row < _w.rowCount("lbDropSearchResult"); ++row) {
            if (_w.rowData("lbDropSearchResult", row, TMPRole::Alias).toString().toStdString() == _alias) {
                check(_w.clickImport(row), "import " + _alias);
                return;
            }
        }
        // Reached only when no row's alias matches.
        check(false, "search result " + _alias);
    }

    // Prints and counts a failed step without throwing. run returns 1 when any step failed.
    void check(bool _ok, const std::string& _step) {
        if (!_ok) {
            std::fprintf(stderr, "step failed: %s\n", _step.c_str());
            ++FFailures;
        }
    }

    QString FOut;
    QTemporaryDir FFolders;
    std::unique_ptr<ServerProcess> FServer;
    int FFailures = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Usage errors exit with 2; failed steps and exceptions exit with 1.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));
    // The window's local cipher tool is looked up in the working directory; the walk uses /rxAPI.
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QTemporaryDir work;
    // The process works inside a temporary folder that is removed when main returns.
    std::filesystem::current_path(work.path().toStdString());
    try {
        return TWalk(out).run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
