// The one way the window shows a message: a modal box for the user, or a record tests read without blocking.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

class TMPMessageBox {
public:
    enum class TMode { Modal, Recorded };

    explicit TMPMessageBox(TMode _mode = TMode::Modal) : FMode(_mode) {}

    // Shows _text (and _details behind a details button) and returns when the user closed the box.
    void show(QWidget* _parent, const QString& _text, const QString& _details = {});

    // Recorded mode: the texts that would have been shown, oldest first.
    const QStringList& shown() const { return FShown; }
    QString last() const { return FShown.isEmpty() ? QString() : FShown.last(); }
    void clear() { FShown.clear(); }
    // Recorded mode: also told each text at the moment it is shown.
    void setWatch(std::function<void(const QString&)> _watch) { FWatch = std::move(_watch); }

private:
    TMode FMode;
    QStringList FShown;
    std::function<void(const QString&)> FWatch;
};
