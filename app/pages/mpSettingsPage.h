// The settings page: nick, service addresses, cipher, style, refreshing by itself and the password that
// protects the client's files.
#pragma once

#include "mpWindowPage.h"

#include <memory>

namespace Ui {
class TMPSettingsPage;
}
struct TMPConfigForm;
struct TMPConfigTab;
struct TMPLiveSettings;

class TMPSettingsPage : public TMPWindowPage {
    Q_OBJECT
public:
    explicit TMPSettingsPage(QWidget* _parent = nullptr);
    ~TMPSettingsPage() override;

    QWidget* focusTarget() const override;
    QAbstractButton* backButton() const override;
    QAbstractButton* saveButton() const;
    QWidget* styleChooser() const;

    // The settings read at start-up: nick, addresses and style (showing them chooses nothing).
    void showStored(const TMPConfigTab& _config);
    // Everything the page shows, with empty password fields that count as not edited.
    void showConfig(const TMPConfigTab& _config);
    void showLive(const TMPLiveSettings& _live);
    // What the fields hold, as the session's save takes it.
    TMPConfigForm form() const;
    // The refresh choosers and the notification box into _live; a value shown but not offered stays.
    void readLive(TMPLiveSettings& _live) const;
    int styleIndex() const;
    QString author() const;
    void setAuthor(const QString& _nick);

signals:
    void authorEdited(const QString& _nick);
    void styleChosen();
    void liveSettingChanged();

private:
    void passwordProtectChanged();

    std::unique_ptr<Ui::TMPSettingsPage> ui;
    // The user typed in the password fields since the page was filled.
    bool FPasswordEdited = false;
};
