// Shows the busy cursor while a handler waits on the service, a cipher or the local files.
#pragma once

#include <QGuiApplication>

class TMPWaitCursor {
public:
    TMPWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TMPWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TMPWaitCursor(const TMPWaitCursor&) = delete;
    TMPWaitCursor& operator=(const TMPWaitCursor&) = delete;
};
