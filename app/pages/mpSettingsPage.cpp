/*
 * Fills the settings page from the stored configuration and the live refresh settings, and reads
 * them back: form() for what the session saves, readLive() for the refresh intervals and the
 * notification box. Showing values blocks the signals of the controls that report user choices, so
 * filling the page raises no styleChosen or liveSettingChanged of its own. The password fields
 * carry an edited flag, and the protection box keeps the encryption box ticked and locked while it
 * is on.
 */
#include "mpSettingsPage.h"

#include "mpLiveSettings.h"
#include "mpOutcomes.h"
#include "mpQtText.h"
#include "ui_mpSettingsPage.h"

#include <QApplication>
#include <QSignalBlocker>
#include <algorithm>
#include <array>

namespace {

// What the refresh choosers offer, in their order.
constexpr std::array<int, 5> kIntervalChoices{0, 10000, 30000, 60000, 300000};

// Shows _ms in a chooser; a stored value that is none of the offered ones is shown as an item of its own,
// so that looking at the page does not change it.
void showInterval(QComboBox& _box, int _ms) {
    const QSignalBlocker quiet(&_box);
    // Items past the five offered ones are an odd value shown earlier. They are removed first, so
    // at most one such item exists.
    while (_box.count() > static_cast<int>(kIntervalChoices.size()))
        _box.removeItem(_box.count() - 1);
    const auto it = std::find(kIntervalChoices.begin(), kIntervalChoices.end(), _ms);
    if (it != kIntervalChoices.end()) {
        _box.setCurrentIndex(static_cast<int>(it - kIntervalChoices.begin()));
        return;
    }
    // Example: a stored 45000 matches no offered value, so it is shown as a sixth item, Every
    // 45000 ms, which becomes current.
    _box.addItem(QStringLiteral("Every %1 ms").arg(_ms));
    _box.setCurrentIndex(_box.count() - 1);
}

int chosenInterval(const QComboBox& _box, int _shown) {
    const int i = _box.currentIndex();
    // The odd item, or no current item at all (-1), maps back to _shown, the value it was built
    // from. Example: index 5 with _shown 45000 returns 45000, and index 2 returns 30000.
    return i >= 0 && i < static_cast<int>(kIntervalChoices.size())
               ? kIntervalChoices[static_cast<std::size_t>(i)]
               : _shown;
}

} // namespace

TMPSettingsPage::TMPSettingsPage(QWidget* _parent)
    : TMPWindowPage(_parent), ui(std::make_unique<Ui::TMPSettingsPage>()) {
    ui->setupUi(this);
    // Larger than the page's other texts, in step with the desktop's font size.
    const QFont app = QApplication::font();
    for (QWidget* box :
         {static_cast<QWidget*>(ui->cbConfigCryptLocalFiles), static_cast<QWidget*>(ui->cbPasswordProtect)}) {
        QFont font = box->font();
        // When the application font has no point size, the box keeps its own font. Otherwise, for
        // example, a 10 pt desktop font gives the box 15 pt.
        if (app.pointSizeF() > 0)
            font.setPointSizeF(app.pointSizeF() * 1.5);
        box->setFont(font);
    }
    describeButton(ui->btnBackToMain, QStringLiteral("Back"), QStringLiteral("Esc"));
    label(ui->lblNickName, ui->edtAuthor);
    label(ui->lblMosspostHost, ui->edtMosspostHost);
    label(ui->lblRXAPIHost, ui->edtRXAPIHost);
    label(ui->lblStyle, ui->cbStyle);
    label(ui->lblRefreshDrops, ui->cbRefreshDrops);
    label(ui->lblRefreshOpenDrop, ui->cbRefreshOpenDrop);
    label(ui->lblPassProtect1, ui->edtPassProt1);
    label(ui->lblPassProtect2, ui->edtPassProt2);
    connect(ui->edtAuthor, &QLineEdit::textChanged, this, &TMPSettingsPage::authorEdited);
    connect(ui->cbStyle, &QComboBox::currentIndexChanged, this, &TMPSettingsPage::styleChosen);
    connect(ui->cbPasswordProtect, &QCheckBox::toggled, this, &TMPSettingsPage::passwordProtectChanged);
    // Any change of either field's text sets the flag, including changes made by code.
    for (QLineEdit* pass : {ui->edtPassProt1, ui->edtPassProt2})
        connect(pass, &QLineEdit::textChanged, this, [this] { FPasswordEdited = true; });
    // The two refresh choosers and the notification box report through one signal. showLive blocks
    // them while it fills them.
    for (QComboBox* box : {ui->cbRefreshDrops, ui->cbRefreshOpenDrop})
        connect(box, &QComboBox::currentIndexChanged, this, &TMPSettingsPage::liveSettingChanged);
    connect(ui->cbNotify, &QCheckBox::toggled, this, &TMPSettingsPage::liveSettingChanged);
}

TMPSettingsPage::~TMPSettingsPage() = default;

QWidget* TMPSettingsPage::focusTarget() const {
    return ui->edtAuthor;
}

QAbstractButton* TMPSettingsPage::backButton() const {
    return ui->btnBackToMain;
}

QAbstractButton* TMPSettingsPage::saveButton() const {
    return ui->btnSaveConfig;
}

QWidget* TMPSettingsPage::styleChooser() const {
    return ui->cbStyle;
}

void TMPSettingsPage::showStored(const TMPConfigTab& _config) {
    ui->edtAuthor->setText(qs(_config.nick));
    ui->edtMosspostHost->setText(qs(_config.mosspostHost));
    ui->edtRXAPIHost->setText(qs(_config.rxApiHost));
    // Showing the stored index is no choice of the user's: it must not rewrite the setting.
    const QSignalBlocker quiet(ui->cbStyle);
    ui->cbStyle->setCurrentIndex(_config.uiStyle);
}

void TMPSettingsPage::showConfig(const TMPConfigTab& _config) {
    showStored(_config);
    ui->cbConfigCryptLocalFiles->setChecked(_config.cryptLocalFiles);
    ui->cbRxLocal->setChecked(_config.rxLocal);
    ui->cbRxApi->setChecked(!_config.rxLocal);
    // clear() emits textChanged, which sets FPasswordEdited, so the flag is reset only after both
    // fields are emptied.
    ui->edtPassProt1->clear();
    ui->edtPassProt2->clear();
    // Emptying the fields here is no edit by the user.
    FPasswordEdited = false;
    // toggled, and with it passwordProtectChanged, fires only when the state changes. So the panel
    // and the encryption box are also set here directly.
    ui->cbPasswordProtect->setChecked(_config.passwordProtect);
    ui->pnlPasswordProtect->setEnabled(_config.passwordProtect);
    ui->cbConfigCryptLocalFiles->setEnabled(!_config.passwordProtect);
}

void TMPSettingsPage::showLive(const TMPLiveSettings& _live) {
    showInterval(*ui->cbRefreshDrops, _live.dropsMs);
    showInterval(*ui->cbRefreshOpenDrop, _live.openDropMs);
    const QSignalBlocker quiet(ui->cbNotify);
    ui->cbNotify->setChecked(_live.notify);
}

TMPConfigForm TMPSettingsPage::form() const {
    TMPConfigForm form;
    form.nick = ui->edtAuthor->text().toStdString();
    form.mosspostHost = ui->edtMosspostHost->text().toStdString();
    form.rxApiHost = ui->edtRXAPIHost->text().toStdString();
    form.cryptLocalFiles = ui->cbConfigCryptLocalFiles->isChecked();
    form.passwordProtect = ui->cbPasswordProtect->isChecked();
    form.password1 = ui->edtPassProt1->text().toStdString();
    form.password2 = ui->edtPassProt2->text().toStdString();
    form.passwordEdited = FPasswordEdited;
    return form;
}

void TMPSettingsPage::readLive(TMPLiveSettings& _live) const {
    // A chooser left on the odd item returns the stored value unchanged, so reading the page never
    // rounds it to an offered one.
    _live.dropsMs = chosenInterval(*ui->cbRefreshDrops, _live.dropsMs);
    _live.openDropMs = chosenInterval(*ui->cbRefreshOpenDrop, _live.openDropMs);
    _live.notify = ui->cbNotify->isChecked();
}

int TMPSettingsPage::styleIndex() const {
    return ui->cbStyle->currentIndex();
}

QString TMPSettingsPage::author() const {
    return ui->edtAuthor->text();
}

void TMPSettingsPage::setAuthor(const QString& _nick) {
    ui->edtAuthor->setText(_nick);
}

void TMPSettingsPage::passwordProtectChanged() {
    const bool ticked = ui->cbPasswordProtect->isChecked();
    ui->pnlPasswordProtect->setEnabled(ticked);
    // Protection keeps the files encrypted: the box is held ticked until protection is unticked.
    if (ticked)
        ui->cbConfigCryptLocalFiles->setChecked(true);
    // Unticking protection frees the encryption box but leaves it ticked; the user unticks that
    // box separately.
    ui->cbConfigCryptLocalFiles->setEnabled(!ticked);
}
