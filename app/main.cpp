// Program entry: the application object, the window, the event loop.
#include "fMain.h"
#include "mpMessageBox.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mosspost"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mosspost Messenger"));
    QApplication::setDesktopFileName(QStringLiteral("mosspost"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/mosspost.svg")));
    TMPMessageBox messageBox;
    // The window shows at once; start-up (settings, version, login, refresh) runs on its worker. Settings
    // that cannot be read or written are told in a box, and the window then closes.
    TMain window(messageBox);
    // Size and place of the last run, in ~/.config/mosspost/window.conf.
    window.rememberStateIn(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                       QStringLiteral("mosspost"), QStringLiteral("window")));
    window.show();
    return QApplication::exec();
}
