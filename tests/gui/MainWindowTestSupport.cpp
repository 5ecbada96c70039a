/*
 * Drives a TMain window the way a user would, with each window given its own home folder for data
 * and settings. The constructor points XDG_DATA_HOME and the QSettings path into that home, makes
 * sure refresh settings exist, shows the window and waits until it is idle. Actions find child
 * widgets by object name through get, which ends the test on an unknown name. Clicks wait for
 * busy() to turn false both before and after they act. The free functions prepare a home before a
 * window starts, and start a server on loopback with an sqlite store in a temporary folder.
 */
#include "MainWindowTestSupport.h"

#include "mpClientConfig.h"
#include "mpDropSearchItem.h"
#include "mpLiveSettings.h"
#include "mpRoles.h"
#include "mpTextFile.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QSettings>
#include <cstdlib>
#include <filesystem>

// The settings path is set before the window is built. Zero intervals are written only when no
// drops interval is stored yet, so a test that called writeLiveSettings beforehand keeps its own
// values.
TWindowUnderTest::TWindowUnderTest(const std::string& _home, std::function<void(const QString&)> _watch)
    : FHome(_home) {
    FBox.setWatch(std::move(_watch));
    setenv("XDG_DATA_HOME", FHome.c_str(), 1);
    useLiveSettingsOf(FHome);
    // Timed refreshes would move what the tests count: off unless a test asks for them.
    if (!TMPLiveSettings::store()->contains(QStringLiteral("live/dropsMs")))
        writeLiveSettings(FHome, 0, 0);
    // FBox is declared before FMain, so the message box is built before the window that holds a
    // reference to it and is destroyed after it.
    FMain = std::make_unique<TMain>(FBox);
    FMain->show();
    QCoreApplication::processEvents();
    if (!waitIdle())
        qWarning("start-up still runs");
}

// qWaitFor keeps processing events while it polls busy(), and gives up after 60000 ms.
bool TWindowUnderTest::waitIdle() {
    return QTest::qWaitFor([this] { return !FMain->busy(); }, 60000);
}

// Waits first because an operation in progress may leave the button disabled. Returns false
// without clicking when it is still busy after a minute, hidden or disabled.
bool TWindowUnderTest::click(const char* _button) {
    auto* button = get<QAbstractButton>(_button);
    if (!waitIdle() || !button->isVisible() || !button->isEnabled())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return waitIdle();
}

// Only the two edit kinds are cleared first; any other widget gets the keys added to what it
// already holds.
void TWindowUnderTest::type(const char* _edit, const QString& _text) {
    auto* edit = get<QWidget>(_edit);
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->clear();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(edit))
        text->clear();
    QTest::keyClicks(edit, _text);
}

// qFatal ends the process, so no value is needed after it.
QString TWindowUnderTest::textOf(const char* _edit) {
    auto* edit = get<QWidget>(_edit);
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(edit))
        return text->toPlainText();
    qFatal("%s is no edit", _edit);
}

// scrollTo brings the row into the viewport so that the click at the centre of its visual
// rectangle lands on it.
bool TWindowUnderTest::clickRow(const char* _list, int _row) {
    auto* list = get<QListView>(_list);
    const QModelIndex row = list->model()->index(_row, 0);
    if (!row.isValid() || !list->isVisible())
        return false;
    if (!waitIdle())
        return false;
    list->scrollTo(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    return waitIdle();
}

// Clicks the area the delegate reports as the row's button, not the row centre; fails when the
// delegate is not a TMPDropSearchItem.
bool TWindowUnderTest::clickImport(int _row) {
    auto* list = get<QListView>("lbDropSearchResult");
    const QModelIndex row = list->model()->index(_row, 0);
    auto* painter = qobject_cast<TMPDropSearchItem*>(list->itemDelegate());
    if (!row.isValid() || !list->isVisible() || !painter || !waitIdle())
        return false;
    list->scrollTo(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, painter->buttonRect(*list, row).center());
    return waitIdle();
}

// setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so it is
// emitted here for handlers that listen to it. A window still busy only produces a warning.
void TWindowUnderTest::choose(const char* _combo, int _index) {
    auto* combo = get<QComboBox>(_combo);
    if (!waitIdle())
        qWarning("an operation still runs");
    combo->setCurrentIndex(_index);
    emit combo->activated(_index);
    if (!waitIdle())
        qWarning("an operation still runs");
}

// Roles are read in a fixed order and empty texts are dropped. A row with only an alias and a text
// yields two entries, with the text last.
QStringList TWindowUnderTest::rowTexts(const char* _list, int _row) {
    QStringList texts;
    for (int role : {TMPRole::Alias, TMPRole::TypeName, TMPRole::Author, TMPRole::SentAt, TMPRole::Text}) {
        const QString text = rowData(_list, _row, role).toString();
        if (!text.isEmpty())
            texts << text;
    }
    return texts;
}

// The file holds one JSON object per line; each line becomes one drop, in file order.
TDropList TWindowUnderTest::storedDrops() const {
    TDropList drops;
    for (const std::string& line : TTextFile::readLines(mpd("drops.json"))) {
        auto drop = std::make_unique<TMosspostBean>();
        drop->setFromJSONString(line);
        drops.push_back(std::move(drop));
    }
    return drops;
}

// Success requires both the click and landing on the drops tab afterwards.
bool TWindowUnderTest::registerClient(const QString& _name, const QString& _nick) {
    type("edtClientName", _name);
    type("edtRegNick", _nick);
    return click("btnRegister") && page() == static_cast<int>(TMPPage::tabDrops);
}

bool TWindowUnderTest::createDrop(const QString& _alias, const char* _typeButton) {
    if (!click("btnGtoCreateDrop"))
        return false;
    type("edtDropName", _alias);
    get<QRadioButton>(_typeButton)->setChecked(true);
    return click("btnNewDrop") && page() == static_cast<int>(TMPPage::tabDrops);
}

bool TWindowUnderTest::protectWithPassword(const QString& _password) {
    if (!click("SpeedButton1"))
        return false;
    get<QCheckBox>("cbPasswordProtect")->setChecked(true);
    type("edtPassProt1", _password);
    type("edtPassProt2", _password);
    return click("btnSaveConfig") && page() == static_cast<int>(TMPPage::tabDrops);
}

// QSettings::setPath affects only QSettings objects created after the call.
void useLiveSettingsOf(const std::string& _home) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(_home + "/qt"));
}

// Redirects the path first so that save writes into this home.
void writeLiveSettings(const std::string& _home, int _dropsMs, int _openDropMs, bool _notify) {
    useLiveSettingsOf(_home);
    TMPLiveSettings live;
    live.dropsMs = _dropsMs;
    live.openDropMs = _openDropMs;
    live.notify = _notify;
    live.save();
}

void writeSettings(const std::string& _home, const std::string& _serverUrl, int _style) {
    std::filesystem::create_directories(_home + "/MPD");
    TClientConfig config;
    config.setMosspostApiHost(_serverUrl + "/MosspostAPI");
    config.setRXApiHost(_serverUrl + "/rxAPI");
    config.setUIStyle(_style);
    TTextFile::writeLines(_home + "/MPD/config.json", {config.getAsJSONString()});
}

// Port 0 leaves the choice of a free port to the system.
std::unique_ptr<mosspost::test::ServerProcess> startLocalServer(const QTemporaryDir& _folder) {
    return std::make_unique<mosspost::test::ServerProcess>(std::vector<std::string>{
        "--listen", "127.0.0.1:0", "--http", "--db", "sqlite:" + _folder.filePath("store.db").toStdString()});
}
