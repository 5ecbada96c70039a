// The one way the window shows a message: a modal box for the user, or a record tests read without blocking.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

class TMPMessageBox {
public:
    enum class TMode { Modal, Recorded };
    // A failure or refusal warns; anything else informs.
    enum class TIcon { Information, Warning };

    explicit TMPMessageBox(TMode _mode = TMode::Modal) : FMode(_mode) {}

    // Shows _text as plain text (reasons come from the service) with _details behind "Show Details", and
    // returns when the user closed the box.
    void show(QWidget* _parent, const QString& _text, const QString& _details = {},
              TIcon _icon = TIcon::Information);

    // The box as the modal mode shows it, not shown yet.
    static std::unique_ptr<QMessageBox> make(QWidget* _parent, const QString& _text, const QString& _details,
                                             TIcon _icon);

    // Recorded mode: the texts that would have been shown, oldest first, with their details and icons.
    const QStringList& shown() const { return FShown; }
    QString last() const { return FShown.isEmpty() ? QString() : FShown.last(); }
    QString lastDetails() const { return FDetails.isEmpty() ? QString() : FDetails.last(); }
    const QList<TIcon>& icons() const { return FIcons; }
    void clear() {
        FShown.clear();
        FDetails.clear();
        FIcons.clear();
    }
    // Recorded mode: also told each text at the moment it is shown.
    void setWatch(std::function<void(const QString&)> _watch) { FWatch = std::move(_watch); }

private:
    TMode FMode;
    QStringList FShown;
    QStringList FDetails;
    QList<TIcon> FIcons;
    std::function<void(const QString&)> FWatch;
};
