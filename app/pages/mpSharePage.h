// The share page: a drop's coordinates to copy, and an invite with its rights, lifetime and password.
#pragma once

#include "mpWindowPage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TMPSharePage;
}
class QComboBox;
struct TMPShareOutcome;

class TMPSharePage : public TMPWindowPage {
    Q_OBJECT
public:
    // The invite's fields, as the session's call takes them.
    struct TInvite {
        std::string password;
        std::int32_t permission = 0;
        std::int32_t days = 0;
    };

    explicit TMPSharePage(QWidget* _parent = nullptr);
    ~TMPSharePage() override;

    QWidget* focusTarget() const override;
    QAbstractButton* backButton() const override;
    QAbstractButton* copyButton() const;
    QAbstractButton* inviteButton() const;
    QComboBox* dropChooser() const;

    // The drops to choose from, the chosen one, and the invite's fields at their defaults.
    void showDrops(const std::vector<std::string>& _aliases, std::size_t _chosen);
    // The chosen drop's coordinates, and whether it may be shared by invite.
    void showShare(const TMPShareOutcome& _outcome);
    void showCoordinates(const std::string& _text);
    // The chooser's row, or -1 with nothing to choose.
    int chosenDrop() const;
    TInvite invite() const;
    // The coordinates onto the clipboard; nothing to share leaves what the user has there.
    void copyCoordinates();
    // Ctrl+C: the part of the coordinates the user selected is copied as any selection is, else all.
    void copyShortcut();
    // While the window's Ctrl+C copies the coordinates, a field with nothing selected leaves it the key.
    void setWindowCopies(bool _copies);

signals:
    void dropChosen();

protected:
    void showEvent(QShowEvent* _event) override;
    bool eventFilter(QObject* _watched, QEvent* _event) override;

private:
    std::unique_ptr<Ui::TMPSharePage> ui;
    bool FWindowCopies = false;
};
