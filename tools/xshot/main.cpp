// Saves a picture of what an X display shows once it has stopped changing, cut to the windows on it.
// run.sh uses it where there is no desktop, to show the first page of the window running on Xvfb.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <chrono>
#include <cstdio>

namespace {

// The part of the picture that differs from the empty screen's colour (taken from the bottom-right pixel).
QRect contentOf(const QImage& _shot) {
    const QRgb empty = _shot.pixel(_shot.width() - 1, _shot.height() - 1);
    QRect box;
    for (int y = 0; y < _shot.height(); ++y)
        for (int x = 0; x < _shot.width(); ++x)
            if (_shot.pixel(x, y) != empty)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png [SECONDS]\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    QImage last;
    while (std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(700);
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRect content = contentOf(shot);
        if (!content.isEmpty() && shot == last)
            return shot.copy(content).save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        last = shot;
    }
    std::fprintf(stderr, "The display did not settle within %d s\n", seconds);
    return 1;
}
