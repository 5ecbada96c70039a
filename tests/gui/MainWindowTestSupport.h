// A window under test: its own data folder, recorded message boxes, and actions a user can take by name.
#pragma once

#include "ServerProcess.h"
#include "fMain.h"
#include "mpMessageBox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

// The server on a loopback port over plain HTTP, its store in _folder.
std::unique_ptr<mosspost::test::ServerProcess> startLocalServer(const QTemporaryDir& _folder);

class TWindowUnderTest {
public:
    // Points XDG_DATA_HOME at _home (the folder of this window's local files) and starts the window;
    // _watch is told each message box text as it is shown.
    explicit TWindowUnderTest(const std::string& _home, std::function<void(const QString&)> _watch = {});

    TMain& main() { return *FMain; }
    TMPSession& session() { return FMain->session(); }
    TMPMessageBox& box() { return FBox; }
    const std::string& home() const { return FHome; }
    std::string mpd(const std::string& _file) const { return FHome + "/MPD/" + _file; }

    template <typename T> T* get(const char* _name) {
        T* widget = FMain->findChild<T*>(QString::fromLatin1(_name));
        if (!widget)
            qFatal("The window has no %s named %s", T::staticMetaObject.className(), _name);
        return widget;
    }
    int page() { return get<QTabWidget>("mainTabControl")->currentIndex(); }
    QString status() { return get<QLabel>("lblStatClientUD")->text(); }

    // Waits until the window's running operation (and what its outcome started) has ended; false when
    // it still runs after a minute.
    [[nodiscard]] bool waitIdle();
    // Clicks like a user, then waits for the operation it started: false when the button is not shown
    // or not enabled.
    [[nodiscard]] bool click(const char* _button);
    // Replaces the text of an edit (one line or several) by typing.
    void type(const char* _edit, const QString& _text);
    // The text of an edit of either kind.
    QString textOf(const char* _edit);
    // Clicks a row of a list and waits for what it started; false when there is no such row.
    [[nodiscard]] bool clickRow(const char* _list, int _row);
    // Clicks the import button of a search hit's row and waits for what it started.
    [[nodiscard]] bool clickImport(int _row);
    // Picks an item of a drop-down as a user does (its pop-up closes on the item).
    void choose(const char* _combo, int _index);
    // The rows of a list, and what one answers for a role.
    QAbstractItemModel& rows(const char* _list) { return *get<QListView>(_list)->model(); }
    int rowCount(const char* _list) { return rows(_list).rowCount(); }
    QVariant rowData(const char* _list, int _row, int _role) {
        return rows(_list).index(_row, 0).data(_role);
    }
    // The texts a row shows (alias and type name; author, date line and text), as its model answers them.
    QStringList rowTexts(const char* _list, int _row);
    // The drops stored in the drop list file.
    TDropList storedDrops() const;

    // Registers this window's client from the registration page and lands on the drop list.
    [[nodiscard]] bool registerClient(const QString& _name, const QString& _nick);
    // Creates a drop from the new drop page; _typeButton names its radio button.
    [[nodiscard]] bool createDrop(const QString& _alias, const char* _typeButton);
    // Ticks password protection on the settings page and saves it with _password.
    [[nodiscard]] bool protectWithPassword(const QString& _password);

private:
    std::string FHome;
    TMPMessageBox FBox{TMPMessageBox::TMode::Recorded};
    std::unique_ptr<TMain> FMain;
};

// Writes the settings of a fresh installation that talks to the service at _serverUrl.
void writeSettings(const std::string& _home, const std::string& _serverUrl, int _style = 0);
// Points the window's own settings (QSettings) into _home and writes its refresh intervals (0: off) and
// notification switch there. A window under test without them refreshes nothing by itself.
void writeLiveSettings(const std::string& _home, int _dropsMs, int _openDropMs, bool _notify = true);
void useLiveSettingsOf(const std::string& _home);
