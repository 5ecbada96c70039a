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
    QMessageBox box(_icon == TIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    QGuiApplication::applicationDisplayName(), QString(), QMessageBox::Ok, _parent);
    // Texts may carry the service's own words, which are never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(_text);
    if (!_details.isEmpty())
        box.setDetailedText(_details);
    // A handler may be waiting on the service with the busy cursor; the box itself takes clicks.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QGuiApplication::restoreOverrideCursor();
}
