/*
 * Paints the message, drop and search rows in a real window under the application's style sheets
 * and checks pixels, sizes, clicks and accessible names. The RowViews fixture puts one TMPListView
 * in a 480 by 600 window under style 0; showMessages gives it a message model and delegate, and
 * shot() grabs the viewport as RGB32 so pixels compare as plain colours. Tests find bubbles,
 * markers and buttons through the delegates' own rect helpers and check the grabbed image at those
 * spots, so no coordinates are fixed.
 */
#include "mpBubble.h"
#include "mpDrop.h"
#include "mpDropItem.h"
#include "mpDropListModel.h"
#include "mpDropSearchItem.h"
#include "mpDropSearchModel.h"
#include "mpListView.h"
#include "mpMessageItem.h"
#include "mpMessageListModel.h"
#include "mpRoles.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Styles are read from Qt resources by number, and a missing one throws, so no test runs without
// its style.
QString styleSheet(int _index) {
    QFile f(QString(":/styles/%1.qss").arg(_index));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("style " + std::to_string(_index) + " missing");
    return QString::fromUtf8(f.readAll());
}

// A plain red square stands as the marker picture, so its painted pixels can be counted by colour.
QPixmap newMsgPicture() {
    QPixmap p(48, 48);
    p.fill(Qt::red);
    return p;
}

// The option a view paints _index's row with.
QStyleOptionViewItem optionFor(const QListView& _view, const QModelIndex& _index) {
    // Built as a view would build it, with state and palette from the viewport, the view's font
    // and the row's visual rect, so the rect helpers place things where painting put them.
    QStyleOptionViewItem option;
    option.initFrom(_view.viewport());
    option.widget = &_view;
    option.font = _view.font();
    option.rect = _view.visualRect(_index);
    return option;
}

// Ids count up from 1; all messages are in drop "d" with the same date and time.
TMessageList messages(const std::vector<std::pair<std::string, std::string>>& _authorAndText) {
    TMessageList list;
    int id = 0;
    for (const auto& [author, text] : _authorAndText)
        list.push_back(
            std::make_unique<TMessageBean>(++id, "d", author, text, "", "", "2026-03-04", "05:06:07"));
    return list;
}

// A window with one list of each kind, under a style sheet.
class RowViews : public ::testing::Test {
protected:
    QMainWindow window;
    TMPListView* view = new TMPListView;
    void SetUp() override {
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel); // as the window's lists
        window.setCentralWidget(view);
        window.resize(480, 600);
        window.setStyleSheet(styleSheet(0));
        window.show();
    }
    void showMessages(const std::string& _user, TMessageList _list) {
        // Model and delegate are children of the view and go with it; processEvents lets layout
        // and the first paint run before anything is measured.
        auto* model = new TMPMessageListModel(view);
        view->setModel(model);
        view->setItemDelegate(new TMPMessageItem(view));
        view->setRowsFollowWidth(true);
        model->showMessages(_user, std::move(_list));
        QApplication::processEvents();
    }
    // RGB32 drops alpha, so pixels compare exactly with opaque QColor values.
    QImage shot() { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Row heights come from the delegate's size hint, which the tests compare with the rects the
    // view actually lays out.
    int rowHeight(int _row) { return view->sizeHintForIndex(view->model()->index(_row, 0)).height(); }
};

TEST_F(RowViews, BubbleIsChocolateOnlyForTheExactOwnNick) {
    showMessages("Nick", messages({{"Nick", "a"}, {"nick", "b"}, {"Nick ", "c"}, {"", "d"}}));
    const QImage image = shot();
    // Chocolate for the one exact own nick, blue for "nick", "Nick " and the empty author, in the
    // order of the messages.
    const QColor fills[] = {QColor("#D2691E"), QColor("#0000FF"), QColor("#0000FF"), QColor("#0000FF")};
    auto* painter = qobject_cast<TMPMessageItem*>(view->itemDelegate());
    for (int row = 0; row < 4; ++row) {
        const QModelIndex at = view->model()->index(row, 0);
        const QRect bubble = painter->bubbleRect(optionFor(*view, at), at);
        // The bubble starts 6 pixels inside the row, the style sheet's padding.
        EXPECT_EQ(bubble.left(), view->visualRect(at).left() + 6) << "the style's padding, row " << row;
        // 4 pixels in from the left at mid height lies inside the box, clear of the rounded
        // corners.
        const QPoint inside(bubble.left() + 4, bubble.center().y());
        EXPECT_EQ(QColor(image.pixel(inside)), fills[row]) << "row " << row;
        // The middle of the pointer, 2 pixels below the bubble rect's top, must carry the box's
        // fill.
        const QPoint tip(bubble.left() + TMPBubble::kPointerOffset + TMPBubble::kPointerWidth / 2,
                         bubble.top() + 2);
        EXPECT_EQ(QColor(image.pixel(tip)), fills[row]) << "the pointer, row " << row;
    }
}

TEST_F(RowViews, MessageRowIsTextHeightPlus65AndGrowsWithWrappedLines) {
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += "word ";
    // 220 characters with no break point: the prefix is 20 and the rest 200.
    const std::string link = "https://example.org/" + std::string(200, 'a');
    std::string thumbs;
    for (int i = 0; i < 60; ++i)
        thumbs += "\xF0\x9F\x91\x8D"; // outside the basic plane: two UTF-16 units each
    // The view's own font does not reach the bubble's text.
    QFont big = view->font();
    // A 31 pixel view font must not change the bubble text, whose line height below is computed
    // from kTextPixels.
    big.setPixelSize(31);
    view->setFont(big);
    std::string longest; // the most text the service stores in one message
    // Adds 8-byte words while they fit in 64 KiB: 8192 of them, exactly 65536 bytes.
    while (longest.size() + 8 <= 64 * 1024)
        longest += "longest ";
    showMessages("me", messages({{"you", "hello"},
                                 {"you", words},
                                 {"you", link},
                                 {"you", thumbs},
                                 {"you", "two\nlines"},
                                 {"you", longest}}));
    QFont text = view->font();
    text.setPixelSize(TMPMessageItem::kTextPixels);
    const int line = QFontMetrics(text).lineSpacing();
    // One line of text is one line spacing plus 65, within 2 pixels.
    EXPECT_NEAR(rowHeight(0), line + 65, 2);
    EXPECT_GT(rowHeight(1), rowHeight(0) + line);
    // 220 letters of 20 pixels need several lines of a 440 pixel wide text: the word breaks, it is not cut.
    EXPECT_GT(rowHeight(2), 3 * line + 65);
    EXPECT_GT(rowHeight(3), line + 65);
    // The explicit newline gives two lines, within 3 pixels.
    EXPECT_NEAR(rowHeight(4), 2 * line + 65, 3);
    EXPECT_GT(rowHeight(5), 500 * line);
    // The size hint of the longest text is capped at kMaxRowHeight.
    EXPECT_EQ(rowHeight(5), TMPMessageItem::kMaxRowHeight) << "a list view cuts taller rows";
    // Scrolling to the end and grabbing paints the capped row's last part; after that every row's
    // laid-out height must still equal its size hint.
    view->scrollToBottom();
    view->viewport()->grab(); // paints the end of the longest text
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(view->visualRect(view->model()->index(row, 0)).height(), rowHeight(row)) << row;
}

TEST_F(RowViews, ANewWidthLaysTheBubblesOutAgainAtTheSamePlace) {
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 30; ++i)
        many.emplace_back("you",
                          "message " + std::to_string(i) + " with some words to wrap at a narrow width");
    showMessages("me", messages(many));
    // Each of the 30 rows must be laid out at its size-hint height and across the whole viewport
    // width.
    const auto heightsFollowWidth = [&] {
        for (int row = 0; row < 30; ++row) {
            const QRect shown = view->visualRect(view->model()->index(row, 0));
            if (shown.height() != rowHeight(row) || shown.width() != view->viewport()->width())
                return false;
        }
        return true;
    };
    // Row 10 is put at the top; narrowing to 260 makes it wrap into more lines, and it must stay
    // the first visible row with its top at 0.
    view->scrollTo(view->model()->index(10, 0), QAbstractItemView::PositionAtTop);
    const int before = rowHeight(10);
    window.resize(260, 600);
    QApplication::processEvents();
    EXPECT_GT(rowHeight(10), before);
    EXPECT_TRUE(heightsFollowWidth());
    EXPECT_EQ(view->indexAt(QPoint(1, 1)).row(), 10);
    EXPECT_EQ(view->visualRect(view->model()->index(10, 0)).top(), 0);

    // At the bottom, widening again must keep the list scrolled to its maximum.
    view->scrollToBottom();
    window.resize(480, 600);
    QApplication::processEvents();
    EXPECT_TRUE(heightsFollowWidth());
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

TEST(Bubble, PaintsARoundedBoxWithAPointerAtOffset20) {
    QImage img(200, 80, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        TMPBubble::paint(p, QRectF(0, 0, 200, 80), QColor("#0000FF"));
    }
    const QRgb blue = QColor("#0000FF").rgb();
    // (30, 3) is in the pointer above the box, (100, 3) is above the box away from it, (1, 11) and
    // (198, 78) are in corners cut off by the rounding, and (12, 45) is on the left edge below the
    // corner.
    EXPECT_EQ(img.pixel(100, 45), blue) << "inside the box";
    EXPECT_EQ(img.pixel(30, 3), blue) << "the pointer's tip above the box";
    EXPECT_NE(img.pixel(100, 3), blue) << "above the box away from the pointer";
    EXPECT_NE(img.pixel(1, 11), blue) << "a rounded corner";
    EXPECT_NE(img.pixel(198, 78), blue) << "a rounded corner";
    EXPECT_EQ(img.pixel(12, 45), blue) << "the left edge below the corner";
}

TEST_F(RowViews, DropRowIs65HighAndShowsTheMarkerOnlyWhenItsDropHasOne) {
    auto* model = new TMPDropListModel(view);
    view->setModel(model);
    // The delegate gets the red square as its marker picture.
    view->setItemDelegate(new TMPDropItem(newMsgPicture(), view));
    TDropList list;
    for (const char* id : {"fresh", "seen"})
        list.push_back(std::make_unique<TMosspostBean>(id, id, 0, 3, 7, 25, "2026-01-02", "10:11:12"));
    // Only "fresh" gets a message count and so the marker.
    list[0]->setMsgCount(3);
    model->showDrops(std::move(list));
    QApplication::processEvents();
    const QColor red(Qt::red);
    // Counts red pixels along the middle line of the marker rect, whose width must be kMarkerWidth
    // whether or not anything is painted there.
    const auto markerShown = [&](int _row) {
        const QModelIndex at = model->index(_row);
        const QRect marker = TMPDropItem::markerRect(optionFor(*view, at));
        EXPECT_EQ(marker.width(), TMPDropItem::kMarkerWidth);
        int reds = 0;
        const QImage image = shot();
        for (int x = marker.left(); x <= marker.right(); ++x)
            reds += QColor(image.pixel(x, marker.center().y())) == red ? 1 : 0;
        return reds;
    };
    EXPECT_EQ(view->visualRect(model->index(0)).height(), 65);
    // A screen reader names the row by its accessible text.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(spoken, nullptr);
    ASSERT_GE(spoken->childCount(), 2);
    EXPECT_EQ(spoken->child(0)->text(QAccessible::Name), QString("fresh, public bulletin, new messages"));
    EXPECT_EQ(spoken->child(1)->text(QAccessible::Name), QString("seen, public bulletin"));
    // 48 times 0.7 is 33.6, rounded to 34 red pixels.
    EXPECT_EQ(markerShown(0), qRound(48 * 0.7)) << "the picture at 0.7 of its size";
    EXPECT_EQ(markerShown(1), 0);
    // The drop was read: its marker goes, completely.
    TDropList read;
    // The same ids with no message count clear the marker.
    for (const char* id : {"fresh", "seen"})
        read.push_back(std::make_unique<TMosspostBean>(id, id, 0, 3, 7, 25, "2026-01-02", "10:11:12"));
    model->showDrops(std::move(read));
    QApplication::processEvents();
    // Zero red pixels means nothing of the marker is left.
    EXPECT_EQ(markerShown(0), 0);
}

TEST_F(RowViews, SearchRowImportsOnlyByItsButton) {
    auto* model = new TMPDropSearchModel(view);
    view->setModel(model);
    auto* painter = new TMPDropSearchItem(QIcon(newMsgPicture()), view);
    view->setItemDelegate(painter);
    TDropList hits;
    for (const char* id : {"first", "second"})
        hits.push_back(std::make_unique<TMosspostBean>(id, id, 1, 0, 7, 25, "", ""));
    model->showHits(std::move(hits));
    QApplication::processEvents();
    // QSignalSpy records each importClicked emission with its arguments.
    QSignalSpy clicked(painter, &TMPDropSearchItem::importClicked);
    const QModelIndex second = model->index(1);
    const QRect button = painter->buttonRect(*view, second);
    const QRect row = view->visualRect(second);
    // Search rows are 54 high, and the button is 50 wide and ends 6 pixels in from the row's
    // right.
    EXPECT_EQ(row.height(), 54);
    EXPECT_EQ(button.width(), 50);
    EXPECT_EQ(button.right(), row.right() - 6) << "inside the style's padding";
    // A click 20 pixels into the row's text must not emit.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 20, row.center().y()));
    EXPECT_EQ(clicked.count(), 0) << "the row's text is no button";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_EQ(clicked.count(), 1);
    // The first argument of the one emission is the clicked row's index.
    EXPECT_EQ(clicked.front().front().value<QModelIndex>(), second);
    // The tooltip is the hit's alias, "second".
    EXPECT_EQ(model->index(1).data(Qt::ToolTipRole).toString(), QString("second"));
}

// The rows paint aliases and type names in the colours the style sheet gives labels of those names.
TEST_F(RowViews, RowColoursFollowEveryStyle) {
    // A plain label and one named FTypeLabel sit beside the view, so the style sheet colours them
    // and the test can read what it gives such labels.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* alias = new QLabel("alias");
    auto* type = new QLabel("type");
    type->setObjectName("FTypeLabel");
    layout->addWidget(alias);
    layout->addWidget(type);
    layout->addWidget(view);
    window.setCentralWidget(page);
    // Styles 0 to 5 are checked, and each must give differing colours for text and secondary text.
    for (int style = 0; style < 6; ++style) {
        window.setStyleSheet(styleSheet(style));
        QApplication::processEvents();
        const TMPRowColours colours = view->rowColours();
        EXPECT_EQ(colours.text, alias->palette().color(alias->foregroundRole())) << "style " << style;
        EXPECT_EQ(colours.secondary, type->palette().color(type->foregroundRole())) << "style " << style;
        EXPECT_NE(colours.secondary, colours.text) << "style " << style;
    }
    // With no style sheet, the text colour falls back to the view palette's Text colour.
    window.setStyleSheet(QString());
    QApplication::processEvents();
    EXPECT_EQ(view->rowColours().text, view->palette().color(QPalette::Text));
}

} // namespace
