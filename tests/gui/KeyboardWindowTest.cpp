// The window driven by keys alone, and heard through the accessibility interface, against the real server.
#include "MainWindowTestSupport.h"
#include "ServerProcess.h"
#include "mpCoordinates.h"
#include "mpRoles.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>

using mosspost::test::ServerProcess;

namespace {

// Indexes of the pages of mainTabControl, compared with page() and passed to widget(); index 9 has
// no name here.
constexpr int kRegister = 0, kDrops = 1, kMessages = 2, kNewDrop = 3, kConfig = 4, kExport = 5, kImport = 6,
              kSearch = 7, kDelete = 8, kCredentials = 10;

// What a screen reader says for a control: its name, or for a drop-down (whose name on Linux is its
// current item) the label it is labelled by.
QString accessibleName(QWidget* _widget) {
    // A widget without an accessible interface yields an empty name, so the comparison fails with
    // readable text.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(_widget);
    if (!face)
        return {};
    // For a drop-down the first label relation is read; with no label relation the name is empty.
    if (face->role() == QAccessible::ComboBox) {
        const auto labels = face->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
    }
    return face->text(QAccessible::Name);
}

} // namespace

// One server runs for the whole test case, started in initTestCase on fStore, while each test gets
// a fresh fFolders, so the homes, and the clients registered in them, do not carry over between
// tests.
class KeyboardWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> fStore;
    // Must end with exit code 0 in cleanupTestCase.
    std::unique_ptr<ServerProcess> fServer;
    std::unique_ptr<QTemporaryDir> fFolders;
    // Counts homes handed out; it is never reset, so names go on from home1, home2 and so on,
    // inside the fFolders of the current test.
    int fHomes = 0;

    // Writes settings pointing at the local server before any window reads that home.
    std::string newHome() {
        std::string home = fFolders->filePath(QString("home%1").arg(++fHomes)).toStdString();
        writeSettings(home, fServer->url());
        return home;
    }
    // Presses _keys where the focus is, as a user at the keyboard does, and waits for what they started.
    // The window the user turns to gets the keys.
    static void activate(TWindowUnderTest& _w) {
        // The focus widget belongs to the active window, so with two windows open, as Alice and
        // Bob, the window meant to get the keys is made active first.
        if (QApplication::activeWindow() == &_w.main())
            return;
        _w.main().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&_w.main()));
    }
    // Each combination of the sequence is sent on its own, and the test waits until the window is
    // idle before the next, so a key never lands on a page still being built. An empty sequence
    // sends nothing.
    static void keys(TWindowUnderTest& _w, const QKeySequence& _keys) {
        activate(_w);
        for (int i = 0; i < _keys.count(); ++i) {
            // When the focus is nowhere or in another window the keys go to the main window
            // itself.
            QWidget* target = QApplication::focusWidget();
            if (!target || target->window() != &_w.main())
                target = &_w.main();
            const QKeyCombination k = _keys[i];
            QTest::keyClick(target, k.key(), k.keyboardModifiers());
            QVERIFY(_w.waitIdle());
        }
    }
    // Types the whole text into the focus widget, then waits once.
    static void text(TWindowUnderTest& _w, const QString& _text) {
        activate(_w);
        QTest::keyClicks(QApplication::focusWidget(), _text);
        QVERIFY(_w.waitIdle());
    }
    // Gives the objectName of the focused widget, or an empty string when nothing has the focus.
    static QString focused() {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }
    // Tab until _name has the focus; false when it never comes round.
    static bool tabTo(TWindowUnderTest& _w, const QString& _name, bool _backwards = false) {
        // At most 40 presses, so a control that is never reached ends the loop instead of hanging;
        // backwards uses Shift+Backtab.
        for (int i = 0; i < 40 && focused() != _name; ++i) {
            keys(_w, QKeySequence(_backwards ? Qt::SHIFT | Qt::Key_Backtab : Qt::Key_Tab));
        }
        return focused() == _name;
    }
    // A window that does not become active only gives a warning, so the later checks report what
    // actually went wrong.
    std::unique_ptr<TWindowUnderTest> window(const std::string& _home) {
        auto w = std::make_unique<TWindowUnderTest>(_home);
        w->main().activateWindow();
        if (!QTest::qWaitForWindowActive(&w->main()))
            qWarning("the window did not become active");
        return w;
    }
    // Registers by keys alone: the client's name is offered, the nick has the focus.
    std::unique_ptr<TWindowUnderTest> registered(const QString& _nick) {
        // Expects the register page with the nick focused, warns otherwise, then types the nick
        // and confirms with Enter.
        auto w = window(newHome());
        if (w->page() != kRegister || focused() != "edtRegNick")
            qWarning("registration does not start in the nick");
        text(*w, _nick);
        keys(*w, QKeySequence(Qt::Key_Return));
        return w;
    }
    // Ctrl+N, the alias, the type by arrow keys (0 bulletin ... 4 private secure), Enter in the alias.
    static void createByKeys(TWindowUnderTest& _w, const QString& _alias, int _type) {
        // Ctrl+N must open the new drop page with the alias focused.
        keys(_w, QKeySequence(Qt::CTRL | Qt::Key_N));
        QCOMPARE(_w.page(), kNewDrop);
        QCOMPARE(focused(), QString("edtDropName"));
        // Ctrl+A selects any text already there, so the typed alias replaces it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        text(_w, _alias);
        // Tab reaches the group, Space ticks the button there; arrows move the tick.
        for (int i = 0; i < 10 && !focused().startsWith("rb"); ++i)
            keys(_w, QKeySequence(Qt::Key_Tab));
        // Space ticks the radio button reached by Tab; four Up presses then move the tick to the
        // first type whatever was ticked before.
        keys(_w, QKeySequence(Qt::Key_Space));
        for (int i = 0; i < 4; ++i)
            keys(_w, QKeySequence(Qt::Key_Up));
        // Each Down moves one type on, in the order bulletin, display, public hidden, private
        // hidden, private secured: _type 3 gives three Down presses and lands on private hidden.
        for (int i = 0; i < _type; ++i)
            keys(_w, QKeySequence(Qt::Key_Down));
        // Enter is pressed in the alias, so Tab is taken backwards to it; the new drop must be the
        // last in the session's list and carry the chosen type.
        QVERIFY(tabTo(_w, "edtDropName", true));
        keys(_w, QKeySequence(Qt::Key_Return));
        QCOMPARE(_w.page(), kDrops);
        QCOMPARE(_w.session().curDropList().back()->droptype(), _type);
    }
    // Alice shares her first drop's invite (read only) by keys; Bob redeems it by keys.
    static QString inviteByKeys(TWindowUnderTest& _alice, TWindowUnderTest& _bob) {
        // Returns an empty string when Share did not open the export page with cbDropSelect
        // focused.
        tabTo(_alice, "btnShareDrop");
        keys(_alice, QKeySequence(Qt::Key_Space));
        if (_alice.page() != kExport || focused() != "cbDropSelect")
            return {};
        tabTo(_alice, "edtInvPasswd");
        text(_alice, "door code 7");
        keys(_alice, QKeySequence(Qt::Key_Return));
        // The invite text is read from memoExport before copying, and the clipboard is cleared so
        // that a later comparison proves Ctrl+C copied it.
        const QString invite = _alice.get<QPlainTextEdit>("memoExport")->toPlainText();
        QGuiApplication::clipboard()->clear();
        keys(_alice, QKeySequence(Qt::CTRL | Qt::Key_C));
        keys(_bob, QKeySequence(Qt::CTRL | Qt::Key_I));
        keys(_bob, QKeySequence(Qt::CTRL | Qt::Key_V));
        tabTo(_bob, "edtImpPasswd", true);
        text(_bob, "door code 7");
        keys(_bob, QKeySequence(Qt::Key_Return));
        return invite;
    }

private slots:
    // Started once for all tests; the store folder lives until the end of the run.
    void initTestCase() {
        fStore = std::make_unique<QTemporaryDir>();
        fServer = startLocalServer(*fStore);
    }
    void cleanupTestCase() { QCOMPARE(fServer->terminate(), 0); }
    // Fresh folders for each test, deleted again in cleanup.
    void init() { fFolders = std::make_unique<QTemporaryDir>(); }
    void cleanup() { fFolders.reset(); }

    // Each row first runs way from the drop list, then press, and names the page and the control
    // that must have the focus.
    void shortcutsGoWhereTheyPromiseAndFocusTheField_data() {
        QTest::addColumn<QKeySequence>("way");   // keys from the drop list to the page the case starts on
        QTest::addColumn<QKeySequence>("press"); // the shortcut under test
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("focus");
        // An empty sequence: the case starts right on the drop list.
        const QKeySequence none;
        // Enter on the drop list opens the selected drop.
        const QKeySequence open(Qt::Key_Return);
        QTest::newRow("Ctrl+N: new drop")
            << none << QKeySequence(Qt::CTRL | Qt::Key_N) << kNewDrop << "edtDropName";
        QTest::newRow("Ctrl+F: search")
            << none << QKeySequence(Qt::CTRL | Qt::Key_F) << kSearch << "edtSearchPublicDrops";
        QTest::newRow("Ctrl+I: import")
            << none << QKeySequence(Qt::CTRL | Qt::Key_I) << kImport << "memoImport";
        QTest::newRow("Ctrl+,: settings")
            << none << QKeySequence(Qt::CTRL | Qt::Key_Comma) << kConfig << "edtAuthor";
        QTest::newRow("Ctrl+F from the messages")
            << open << QKeySequence(Qt::CTRL | Qt::Key_F) << kSearch << "edtSearchPublicDrops";
        QTest::newRow("Esc on the drop list stays")
            << none << QKeySequence(Qt::Key_Escape) << kDrops << "DropList";
        QTest::newRow("Enter opens the drop") << none << open << kMessages << "edtNewMessage";
        QTest::newRow("Esc from the messages")
            << open << QKeySequence(Qt::Key_Escape) << kDrops << "DropList";
        QTest::newRow("Alt+Left from the messages")
            << open << QKeySequence(Qt::ALT | Qt::Key_Left) << kDrops << "DropList";
        QTest::newRow("Esc from new drop")
            << QKeySequence(Qt::CTRL | Qt::Key_N) << QKeySequence(Qt::Key_Escape) << kDrops << "DropList";
        QTest::newRow("Esc from settings")
            << QKeySequence(Qt::CTRL | Qt::Key_Comma) << QKeySequence(Qt::Key_Escape) << kDrops << "DropList";
        QTest::newRow("Esc from import")
            << QKeySequence(Qt::CTRL | Qt::Key_I) << QKeySequence(Qt::Key_Escape) << kDrops << "DropList";
        QTest::newRow("Alt+Left from search") << QKeySequence(Qt::CTRL | Qt::Key_F)
                                              << QKeySequence(Qt::ALT | Qt::Key_Left) << kDrops << "DropList";
        QTest::newRow("F5 keeps the messages")
            << open << QKeySequence(Qt::Key_F5) << kMessages << "edtNewMessage";
        QTest::newRow("F5 keeps the drop list") << none << QKeySequence(Qt::Key_F5) << kDrops << "DropList";
    }
    void shortcutsGoWhereTheyPromiseAndFocusTheField() {
        QFETCH(QKeySequence, way);
        QFETCH(QKeySequence, press);
        QFETCH(int, page);
        QFETCH(QString, focus);
        // A registered client with one drop, so the list has a row that Enter can open.
        auto w = registered("Alice");
        createByKeys(*w, "Kept", 2);
        QCOMPARE(focused(), QString("DropList"));
        keys(*w, way);
        keys(*w, press);
        QCOMPARE(w->page(), page);
        QCOMPARE(focused(), focus);
        // No message box may have shown; the texts of any that did make up the failure message.
        QVERIFY2(w->box().shown().isEmpty(), qPrintable(w->box().shown().join(" | ")));
    }

    // An unregistered window: each shortcut must leave it on the register page.
    void shortcutsRestWhereThereIsNothingToGoTo() {
        auto w = window(newHome());
        QCOMPARE(w->page(), kRegister);
        for (const QKeySequence& k : {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::Key_F),
                                      QKeySequence(Qt::CTRL | Qt::Key_Comma), QKeySequence(Qt::Key_Escape)}) {
            keys(*w, k);
            QCOMPARE(w->page(), kRegister);
        }
        // Ctrl+C copies the coordinates only on the share page.
        for (QAction* a : w->main().findChildren<QAction*>("actCopy"))
            QVERIFY(!a->isEnabled());
    }

    void deletePageBacksToTheMessagesAndStartsOnCancel() {
        auto w = registered("Alice");
        createByKeys(*w, "Doomed", 2);
        // Enter opens the new drop, so Delete is reached from its messages page.
        keys(*w, QKeySequence(Qt::Key_Return));
        QVERIFY(tabTo(*w, "btnDeleteDrop"));
        keys(*w, QKeySequence(Qt::Key_Space));
        QCOMPARE(w->page(), kDelete);
        // The delete page starts on Cancel, so a stray Enter deletes nothing.
        QCOMPARE(focused(), QString("btnCancelDelDrop"));
        keys(*w, QKeySequence(Qt::Key_Escape));
        QCOMPARE(w->page(), kMessages);
        // Delete by keys: back to the page, Shift+Tab to Delete, Enter.
        QVERIFY(tabTo(*w, "btnDeleteDrop"));
        keys(*w, QKeySequence(Qt::Key_Space));
        // From Cancel, Shift+Tab goes back to the delete button.
        QVERIFY(tabTo(*w, "btnDeleteDropExecute", true));
        keys(*w, QKeySequence(Qt::Key_Return));
        QCOMPARE(w->page(), kDrops);
        QCOMPARE(w->rowCount("DropList"), 0);
        // The drop is gone from the list and from the stored drops.
        QVERIFY(w->storedDrops().empty());
        QVERIFY(w->box().shown().isEmpty());
    }

    void composerSendsOnEnterAndBreaksLinesOnShiftEnter() {
        auto w = registered("Alice");
        createByKeys(*w, "Notes", 2);
        keys(*w, QKeySequence(Qt::Key_Return));
        QCOMPARE(focused(), QString("edtNewMessage"));
        text(*w, "first line");
        // Shift+Enter adds a line break; Enter alone sends.
        keys(*w, QKeySequence(Qt::SHIFT | Qt::Key_Return));
        text(*w, "second line");
        QCOMPARE(w->textOf("edtNewMessage"), QString("first line\nsecond line"));
        keys(*w, QKeySequence(Qt::Key_Return));
        QVERIFY(w->textOf("edtNewMessage").isEmpty());
        QCOMPARE(focused(), QString("edtNewMessage"));
        QCOMPARE(w->rowCount("lbMessageList"), 1);
        // The session's messages show that the stored text kept its line break.
        TMessageList shown = w->session().loadMessages().messages;
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0]->message(), std::string("first line\nsecond line"));
        // Enter in an empty composer sends nothing.
        keys(*w, QKeySequence(Qt::Key_Return));
        QCOMPARE(w->session().loadMessages().messages.size(), size_t(1));
    }

    void inviteByKeysGivesAReadOnlyDropWhoseComposerSaysSo() {
        auto alice = registered("Alice");
        // Type 3, a private hidden drop.
        createByKeys(*alice, "Secret talk", 3);
        auto bob = registered("Bob");
        const QString invite = inviteByKeys(*alice, *bob);
        // The copied coordinates must read as an invite and be on the clipboard as shown.
        QVERIFY(TDropCoordinates::read(invite.toStdString()).invite);
        QCOMPARE(QGuiApplication::clipboard()->text(), invite);
        QCOMPARE(bob->page(), kDrops);
        QCOMPARE(bob->rowTexts("DropList", 0), (QStringList{"Secret talk", "PRIVATE DROP"}));
        QCOMPARE(focused(), QString("DropList"));
        keys(*bob, QKeySequence(Qt::Key_Return));
        QCOMPARE(bob->page(), kMessages);
        auto* composer = bob->get<QPlainTextEdit>("edtNewMessage");
        QVERIFY(composer->isReadOnly());
        QCOMPARE(composer->placeholderText(),
                 QString("This drop is read-only: you cannot post messages here"));
        // Typing into the read-only composer leaves it empty, and Enter then sends nothing and
        // shows no box.
        QTest::keyClicks(composer, "may I?");
        keys(*bob, QKeySequence(Qt::Key_Return));
        QVERIFY(composer->toPlainText().isEmpty());
        QVERIFY2(bob->box().shown().isEmpty(), qPrintable(bob->box().shown().join(" | ")));
        // In a drop of one's own the composer takes text.
        keys(*alice, QKeySequence(Qt::Key_Escape));
        keys(*alice, QKeySequence(Qt::Key_Return));
        QCOMPARE(alice->page(), kMessages);
        QVERIFY(!alice->get<QPlainTextEdit>("edtNewMessage")->isReadOnly());
        QCOMPARE(alice->get<QPlainTextEdit>("edtNewMessage")->placeholderText(), QString("Your message"));
    }

    void searchHitImportsOnEnterAndTheListOpensByDownAndEnter() {
        auto alice = registered("Alice");
        createByKeys(*alice, "Town board for keys", 0);
        auto bob = registered("Bob");
        // Bob's own drop takes row 0, so the imported drop becomes row 1.
        createByKeys(*bob, "Own notes", 2);
        keys(*bob, QKeySequence(Qt::CTRL | Qt::Key_F));
        text(*bob, "Town board for keys");
        keys(*bob, QKeySequence(Qt::Key_Return));
        QCOMPARE(bob->rowCount("lbDropSearchResult"), 1);
        QVERIFY(tabTo(*bob, "lbDropSearchResult"));
        // Down selects the one hit; Enter imports it and goes back to the drop list.
        keys(*bob, QKeySequence(Qt::Key_Down));
        keys(*bob, QKeySequence(Qt::Key_Return));
        QCOMPARE(bob->page(), kDrops);
        QCOMPARE(bob->rowCount("DropList"), 2);
        QCOMPARE(bob->rowTexts("DropList", 1), (QStringList{"Town board for keys", "PUBLIC BULLETIN"}));
        QVERIFY2(bob->box().shown().isEmpty(), qPrintable(bob->box().shown().join(" | ")));
        // The drop list has the focus with a row selected: Home, Down and Enter open the second drop.
        QCOMPARE(focused(), QString("DropList"));
        // Home selects row 0 and Down row 1, the imported drop.
        keys(*bob, QKeySequence(Qt::Key_Home));
        keys(*bob, QKeySequence(Qt::Key_Down));
        keys(*bob, QKeySequence(Qt::Key_Return));
        QCOMPARE(bob->page(), kMessages);
        QCOMPARE(bob->session().currentDrop()->alias(), std::string("Town board for keys"));
    }

    void messagesAreCopiedWithAuthorAndDate() {
        auto w = registered("Alice");
        createByKeys(*w, "Copy me", 2);
        keys(*w, QKeySequence(Qt::Key_Return));
        for (const char* message : {"first", "second"}) {
            text(*w, message);
            keys(*w, QKeySequence(Qt::Key_Return));
        }
        QCOMPARE(w->rowCount("lbMessageList"), 2);
        // The expected copy line is built from the row's model roles, so it does not depend on the
        // clock: e.g. "Alice, <date> <time>: first".
        const auto line = [&](int _row) {
            return QString("Alice, %1 %2: %3")
                .arg(w->rowData("lbMessageList", _row, TMPRole::Date).toString(),
                     w->rowData("lbMessageList", _row, TMPRole::Time).toString(),
                     w->rowData("lbMessageList", _row, TMPRole::Text).toString());
        };
        // The message list lies before the composer, so Tab goes backwards to it.
        QVERIFY(tabTo(*w, "lbMessageList", true));
        keys(*w, QKeySequence(Qt::Key_Home));
        keys(*w, QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(QGuiApplication::clipboard()->text(), line(0));
        // Shift+End extends the selection to the last row; two rows are copied one per line.
        keys(*w, QKeySequence(Qt::SHIFT | Qt::Key_End));
        keys(*w, QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(QGuiApplication::clipboard()->text(), line(0) + "\n" + line(1));
        // The context menu on a row outside the selection copies that row.
        keys(*w, QKeySequence(Qt::Key_Home));
        QGuiApplication::clipboard()->clear();
        auto* list = w->get<QListView>("lbMessageList");
        QStringList offered;
        // Runs once the context menu's own event loop has started: it records the offered actions,
        // triggers the first and closes the menu.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* a : menu->actions())
                offered << a->text();
            menu->actions().first()->trigger();
            menu->close();
        });
        // The request is at the centre of row 1 while only row 0 is selected, so the copied text
        // must be row 1 alone.
        emit list->customContextMenuRequested(list->visualRect(list->model()->index(1, 0)).center());
        QCOMPARE(offered, QStringList{"Copy"});
        QCOMPARE(QGuiApplication::clipboard()->text(), line(1));
    }

    void rowsAreReadOutAsTheirModelsSay() {
        // The process id makes the alias unlike any other drop's, so the search lists only this
        // one.
        const QString tag = QString("Readout %1").arg(QCoreApplication::applicationPid());
        auto w = registered("Alice");
        createByKeys(*w, tag, 0);
        // Reads the accessible Name of each child of the list, as a screen reader would; a list
        // without an interface gives no rows.
        const auto heard = [&](const char* _list) {
            QStringList rows;
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w->get<QWidget>(_list));
            for (int i = 0; list && i < list->childCount(); ++i)
                rows << list->child(i)->text(QAccessible::Name);
            return rows;
        };
        QCOMPARE(heard("DropList"), QStringList{tag + ", public bulletin"});
        keys(*w, QKeySequence(Qt::Key_Return));
        text(*w, "hello");
        keys(*w, QKeySequence(Qt::Key_Return));
        // Date and time come from the model, so the expected readout matches whatever time the
        // message got.
        const QString sent = w->rowData("lbMessageList", 0, TMPRole::Date).toString() + " " +
                             w->rowData("lbMessageList", 0, TMPRole::Time).toString();
        QCOMPARE(heard("lbMessageList"), QStringList{"Alice, " + sent + ": hello"});
        keys(*w, QKeySequence(Qt::CTRL | Qt::Key_F));
        text(*w, tag);
        keys(*w, QKeySequence(Qt::Key_Return));
        QCOMPARE(heard("lbDropSearchResult"), QStringList{tag + ", public bulletin"});
        QCOMPARE(w->get<QWidget>("lbDropSearchResult")->accessibleDescription(),
                 QString("Enter imports the selected drop"));
    }

    void settingsByKeysAlone() {
        auto w = registered("Alice");
        keys(*w, QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QCOMPARE(focused(), QString("edtAuthor"));
        // Ctrl+A selects the nick so that the typed one replaces it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        text(*w, "Ally");
        QVERIFY(tabTo(*w, "cbStyle"));
        keys(*w, QKeySequence(Qt::Key_Down)); // "Dark", applied at once
        QCOMPARE(w->get<QComboBox>("cbStyle")->currentIndex(), 1);
        QVERIFY(tabTo(*w, "btnSaveConfig"));
        keys(*w, QKeySequence(Qt::Key_Return));
        QCOMPARE(w->page(), kDrops);
        // The saved values are read back from the session's client configuration.
        QCOMPARE(w->session().clientConfig()->UserNickName(), std::string("Ally"));
        QCOMPARE(w->session().clientConfig()->UIStyle(), 1);
        QVERIFY(w->box().shown().isEmpty());
    }

    void passwordPageStartsInThePasswordAndEnterOpens() {
        const std::string home = newHome();
        {
            TWindowUnderTest first(home);
            QVERIFY(first.registerClient("Laptop", "Alice"));
            QVERIFY(first.protectWithPassword("secret"));
        }
        auto w = window(home);
        QCOMPARE(w->page(), kCredentials);
        QCOMPARE(focused(), QString("edtPassword"));
        text(*w, "secret");
        keys(*w, QKeySequence(Qt::Key_Return));
        QCOMPARE(w->page(), kDrops);
        QCOMPARE(focused(), QString("DropList"));
    }

    // Every control a user can tab to, page by page, and the name a screen reader says for it.
    void everyFocusableControlHasItsName_data() {
        QTest::addColumn<int>("page");
        // Each entry is objectName=accessible name, split at the first '='.
        QTest::addColumn<QStringList>("names"); // objectName=accessible name, in any order
        QTest::newRow("register") << kRegister
                                  << QStringList{"edtClientName=Name of your Client",
                                                 "edtRegNick=Your Nick Name", "btnRegister=Register Client"};
        QTest::newRow("drops") << kDrops
                               << QStringList{"btnGtoCreateDrop=New drop", "btnShareDrop=Share",
                                              "btnGotoImportDrop=Import",  "btnReloadDrops=Reload drops",
                                              "SpeedButton1=Settings",     "DropList=Drops"};
        QTest::newRow("messages") << kMessages
                                  << QStringList{"btnBachToSrop=Back",        "btnReloadMsg=Reload messages",
                                                 "btnDeleteDrop=Delete drop", "lbMessageList=Messages",
                                                 "edtNewMessage=Message",     "btnAddMessage=Send"};
        QTest::newRow("new drop") << kNewDrop
                                  << QStringList{"edtDropName=Alias Name",
                                                 "edtMaxMsg=Max. num. of messages into drop",
                                                 "edtTtl=Max. Age per message in days",
                                                 "rbBulletin=PUBLIC BULLETIN",
                                                 "rbDisplay=PUBLIC DISPLAY",
                                                 "rbPublic=PUBLIC HIDDEN DROP",
                                                 "rbTypePrivate=PRIVATE HIDDEN DROP",
                                                 "rbTypePrivateSecure=PRIVATE SECURED HIDDEN DROP",
                                                 "btnCancelNewDrop=Cancel",
                                                 "btnNewDrop=Register"};
        QTest::newRow("settings") << kConfig
                                  << QStringList{"btnBackToMain=Back",
                                                 "edtAuthor=Nick Name",
                                                 "edtMosspostHost=URL to Mosspost API",
                                                 "edtRXAPIHost=URL to rotorix API",
                                                 "cbRxApi=using rxAPI",
                                                 "cbRxLocal=using local rotorix",
                                                 "cbStyle=UI Style",
                                                 "cbRefreshDrops=Refresh the drop list",
                                                 "cbRefreshOpenDrop=Refresh an open drop",
                                                 "cbNotify=Desktop notifications",
                                                 "cbConfigCryptLocalFiles=Encrypt local Files",
                                                 "cbPasswordProtect=Protect Mosspost by Password",
                                                 "edtPassProt1=NewPassword",
                                                 "edtPassProt2=Repeat Password",
                                                 "btnSaveConfig=Save Settings"};
        QTest::newRow("share") << kExport
                               << QStringList{"btnbachtoDrop=Back",
                                              "btnCopyDropExport=Copy",
                                              "cbDropSelect=Select the Drop, you want to Share, copy the "
                                              "Drop coordinates below and send it to your "
                                              "friends for sharing the Drop",
                                              "cmbInvPermissions=Permissions",
                                              "cmbInvValidDays=Valid for (Days)",
                                              "edtInvPasswd=Password",
                                              "btnCreateInvite=Create Invite",
                                              "memoExport=Drop coordinates"};
        QTest::newRow("import") << kImport
                                << QStringList{"btnBack2Drop=Back",
                                               "btnPasteImport=Paste",
                                               "btnGotoSearch=Search public drops",
                                               "edtImpPasswd=Invite Password",
                                               "memoImport=Drop coordinates to import",
                                               "btnImportDrop=Import Drop"};
        QTest::newRow("search") << kSearch
                                << QStringList{"btnBackToDropsFromImportPublic=Back",
                                               "edtSearchPublicDrops=Search text", "btnSearch=Search",
                                               "cbPublicDropTypes=Drop types",
                                               "lbDropSearchResult=Public drops found"};
        QTest::newRow("delete") << kDelete
                                << QStringList{"btnDeleteDropExecute=Delete", "btnCancelDelDrop=Cancel"};
        QTest::newRow("password") << kCredentials
                                  << QStringList{"edtPassword=Enter Password", "btnEnterPassword=Enter"};
    }
    void everyFocusableControlHasItsName() {
        QFETCH(int, page);
        QFETCH(QStringList, names);
        // The check runs on a fresh, unregistered home and reads each page's controls without
        // switching to it.
        TWindowUnderTest w(newHome());
        std::map<QString, QString> expected;
        for (const QString& pair : names)
            expected[pair.section('=', 0, 0)] = pair.section('=', 1);
        QWidget* shown = w.get<QTabWidget>("mainTabControl")->widget(page);
        std::map<QString, QString> heard;
        // Counts controls that take Tab focus and would show when their page shows; Qt's internal
        // children, named with qt_, are left out.
        for (QWidget* control : shown->findChildren<QWidget*>()) {
            if ((control->focusPolicy() & Qt::TabFocus) && control->isVisibleTo(shown) &&
                !control->objectName().startsWith("qt_"))
                heard[control->objectName()] = accessibleName(control);
        }
        // Both directions: no focusable control may be missing from the table, and each control in
        // the table must take the focus and say its name.
        for (const auto& [name, said] : heard)
            QVERIFY2(expected.count(name), qPrintable(name + " takes the focus but is not in the table"));
        for (const auto& [name, want] : expected) {
            QVERIFY2(heard.count(name), qPrintable(name + " does not take the focus"));
            QCOMPARE(heard[name], want);
        }
        // The status bar's controls while they show.
        QCOMPARE(accessibleName(w.get<QWidget>("btnCancelOperation")), QString("Cancel"));
    }

    void emptyListsSayWhatToDo() {
        auto w = registered("Alice");
        auto* noDrops = w->get<QLabel>("DropListEmpty");
        QVERIFY(noDrops->isVisible());
        QCOMPARE(noDrops->text(), QString("No drops yet: create one or import coordinates"));
        // The empty label's text is also the list's accessible description, so a screen reader
        // says it too.
        QCOMPARE(w->get<QWidget>("DropList")->accessibleDescription(), noDrops->text());
        // Nothing searched yet: nothing to say.
        keys(*w, QKeySequence(Qt::CTRL | Qt::Key_F));
        // Before any search the search's empty label stays hidden; it shows only after a search
        // that found nothing.
        QVERIFY(!w->get<QLabel>("lbDropSearchResultEmpty")->isVisible());
        text(*w, "nothing is called like this");
        keys(*w, QKeySequence(Qt::Key_Return));
        QVERIFY(w->get<QLabel>("lbDropSearchResultEmpty")->isVisible());
        QCOMPARE(w->get<QLabel>("lbDropSearchResultEmpty")->text(), QString("No public drop matches"));
        keys(*w, QKeySequence(Qt::Key_Escape));
        // Once a drop exists the drop list's empty label hides; the new drop's messages page then
        // shows its own.
        createByKeys(*w, "Fresh", 2);
        QVERIFY(!noDrops->isVisible());
        keys(*w, QKeySequence(Qt::Key_Return));
        QVERIFY(w->get<QLabel>("lbMessageListEmpty")->isVisible());
        QCOMPARE(w->get<QLabel>("lbMessageListEmpty")->text(), QString("No messages yet"));
        text(*w, "hello");
        keys(*w, QKeySequence(Qt::Key_Return));
        QVERIFY(!w->get<QLabel>("lbMessageListEmpty")->isVisible());
    }

    void windowComesBackWithItsSizeAndPlace() {
        const QString file = fFolders->filePath("window.ini");
        const std::string home = newHome();
        {
            TWindowUnderTest w(home);
            // The settings file takes the window state; the window is resized and closed so that
            // the state is stored.
            w.main().rememberStateIn(std::make_unique<QSettings>(file, QSettings::IniFormat));
            w.main().resize(520, 760);
            QVERIFY(w.main().close());
        }
        TWindowUnderTest again(home);
        // Before a store is attached the window has its designed size; attaching the store
        // restores the saved one.
        QCOMPARE(again.main().size(), QSize(480, 680)); // no store: the designed size
        again.main().rememberStateIn(std::make_unique<QSettings>(file, QSettings::IniFormat));
        QCOMPARE(again.main().size(), QSize(520, 760));
    }

    void aLongStatusAndARunningOperationLeaveTheWindowItsWidth() {
        auto w = registered("Alice");
        // A 300-character status and a reload with F5 must not widen the window beyond its 480.
        w->get<QLabel>("lblStatClientUD")->setText(QString(300, 'x'));
        keys(*w, QKeySequence(Qt::Key_F5));
        QCOMPARE(w->main().width(), 480);
    }

    void failureBoxesWarnInPlainTextWithTheirDetails() {
        // The service's words may look like markup; the box shows them as they are.
        const auto box = TMPMessageBox::make(nullptr, "<b>drop</b> refused", "reply code 413",
                                             TMPMessageBox::TIcon::Warning);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), QString("<b>drop</b> refused"));
        QCOMPARE(box->detailedText(), QString("reply code 413"));
        QCOMPARE(TMPMessageBox::make(nullptr, "done", {}, TMPMessageBox::TIcon::Information)->icon(),
                 QMessageBox::Information);
    }

    void coordinatesAreInAFixedWidthFontNoSmallerThanTheDesktopText() {
        TWindowUnderTest w(newHome());
        // The font comes with the page that shows the coordinates.
        for (int page : {kExport, kImport})
            w.get<QTabWidget>("mainTabControl")->setCurrentIndex(page);
        for (const char* memo : {"memoExport", "memoImport"}) {
            const QFont font = w.get<QWidget>(memo)->font();
            QVERIFY2(QFontInfo(font).fixedPitch(), memo);
            // Fixed pitch, and at most half a point smaller than the application's font.
            QVERIFY2(QFontInfo(font).pointSizeF() >= QFontInfo(QApplication::font()).pointSizeF() - 0.5,
                     memo);
        }
    }
};

// Creates the application and runs the private slots in order, each data function before its test;
// the moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(KeyboardWindowTest)
#include "KeyboardWindowTest.moc"
