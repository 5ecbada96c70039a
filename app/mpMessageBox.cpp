#include "mpMessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>

void TMPMessageBox::show(QWidget* _parent, const QString& _text, const QString& _details) {
    if (FMode == TMode::Recorded) {
        FShown.append(_text);
        if (FWatch)
            FWatch(_text);
        return;
    }
    QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(), _text,
                    QMessageBox::Ok, _parent);
    if (!_details.isEmpty())
        box.setDetailedText(_details);
    // A handler may be waiting on the service with the busy cursor; the box itself takes clicks.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QGuiApplication::restoreOverrideCursor();
}
