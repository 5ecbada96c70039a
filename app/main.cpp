// Program entry: the application object, the window, the event loop.
#include "fMain.h"
#include "mpMessageBox.h"

#include <QApplication>
#include <QIcon>
#include <exception>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mosspost"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mosspost Messenger"));
    QApplication::setDesktopFileName(QStringLiteral("mosspost"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/mosspost.svg")));
    TMPMessageBox messageBox;
    std::unique_ptr<TMain> window;
    try {
        window = std::make_unique<TMain>(messageBox);
    } catch (const std::exception& e) {
        // The settings could not be read or written: there is no window to work in.
        messageBox.show(nullptr, QString::fromUtf8(e.what()));
        return 1;
    }
    window->show();
    return QApplication::exec();
}
