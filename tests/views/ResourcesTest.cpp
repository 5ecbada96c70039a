/*
 * Checks each named icon in the compiled-in Qt resources: it must load as a valid SVG, declare a
 * 48 by 48 default size and render to a non-null 48 pixel pixmap.
 */
#include <QFile>
#include <QIcon>
#include <QSvgRenderer>
#include <gtest/gtest.h>

namespace {

TEST(Resources, EveryIconIsA48PixelSvgDrawing) {
    const char* names[] = {"Add",    "Delete",   "OK",     "Cancel", "Send",   "Share",
                           "Back",   "Settings", "Reload", "copy",   "paste",  "save",
                           "Import", "NewMsg",   "Search", "lock",   "delete", "mosspost"};
    for (const char* name : names) {
        const QString path = QString(":/icons/%1.svg").arg(name);
        QSvgRenderer svg(path);
        // ASSERT stops at the first icon that is missing or broken, before its size is read.
        ASSERT_TRUE(svg.isValid()) << path.toStdString();
        EXPECT_EQ(svg.defaultSize(), QSize(48, 48)) << name;
        EXPECT_FALSE(QIcon(path).pixmap(48, 48).isNull()) << name;
    }
}

} // namespace
