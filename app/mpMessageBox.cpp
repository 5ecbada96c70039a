#include "mpMessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>

void TMPMessageBox::show(QWidget* _parent, const QString& _text, const QString& _details, TIcon _icon) {
    if (FMode == TMode::Recorded) {
        FShown.append(_text);
        FDetails.append(_details);
        FIcons.append(_icon);
        if (FWatch)
            FWatch(_text);
        return;
    }
    const std::unique_ptr<QMessageBox> box = make(_parent, _text, _details, _icon);
    // A handler may be waiting on the service with the busy cursor; the box itself takes clicks.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box->exec();
    QGuiApplication::restoreOverrideCursor();
}

std::unique_ptr<QMessageBox> TMPMessageBox::make(QWidget* _parent, const QString& _text,
                                                 const QString& _details, TIcon _icon) {
    auto box = std::make_unique<QMessageBox>(
        _icon == TIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
        QGuiApplication::applicationDisplayName(), QString(), QMessageBox::Ok, _parent);
    // Texts may carry the service's own words, which are never markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(_text);
    if (!_details.isEmpty())
        box->setDetailedText(_details);
    return box;
}
