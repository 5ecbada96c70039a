#include "mpBubble.h"
#include "mpDrop.h"
#include "mpDropItem.h"
#include "mpDropSearchItem.h"
#include "mpListUpdate.h"
#include "mpMessageItem.h"
#include "mpStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

QColor fillOf(TMPMessageItem& view) {
    return view.parent()->findChild<TMPBubble*>("FMsgBubble")->fill();
}

QLabel& label(QObject& view, const char* name) {
    auto* l = view.parent()->findChild<QLabel*>(name);
    if (l == nullptr)
        throw std::runtime_error(std::string("no label ") + name);
    return *l;
}

QPixmap newMsgPicture() {
    QPixmap p(48, 48);
    p.fill(Qt::red);
    return p;
}

std::unique_ptr<TMosspostBean> drop(std::string alias, int type) {
    return std::make_unique<TMosspostBean>("id-" + alias, alias, type, 3, 7, 25, "2026-01-02", "10:11:12");
}

class RowViews : public ::testing::Test {
protected:
    QListWidget list;
    void SetUp() override { list.resize(480, 600); }

    TMPMessageItem& message(const std::string& user, const std::string& author, const std::string& text,
                            std::string date = "2026-03-04", std::string time = "05:06:07") {
        auto* row = new QListWidgetItem(&list);
        auto* view = new TMPMessageItem(row, static_cast<float>(list.width()), user);
        view->setMessage(TMessageBean(1, "d", author, text, "", "", date, time));
        row->setSizeHint(QSize(0, view->height()));
        return *view;
    }
};

TEST_F(RowViews, BubbleIsChocolateOnlyForTheExactOwnNick) {
    struct Case {
        std::string user, author;
        QColor fill;
    } cases[] = {
        {"Nick", "Nick", QColor("#D2691E")},  {"Nick", "nick", QColor("#0000FF")},
        {"Nick", "Nick ", QColor("#0000FF")}, {"", "Nick", QColor("#0000FF")},
        {"Zoë", "Zoë", QColor("#D2691E")},
    };
    for (const auto& c : cases) {
        auto& view = message(c.user, c.author, "hi");
        EXPECT_EQ(fillOf(view), c.fill) << "user '" << c.user << "' author '" << c.author << "'";
        EXPECT_EQ(fillOf(view).alpha(), 255);
    }
}

TEST_F(RowViews, MessageRowIsTextHeightPlus65AndGrowsWithWrappedLines) {
    auto& one = message("me", "you", "hello");
    auto& text = label(one, "FMsgText");
    EXPECT_EQ(text.font().pixelSize(), 20);
    EXPECT_TRUE(text.wordWrap());
    EXPECT_EQ(text.width(), list.width() - 40);
    EXPECT_EQ(text.pos(), QPoint(10, 20));
    const int lineHeight = QFontMetrics(text.font()).lineSpacing();
    EXPECT_NEAR(one.height(), lineHeight + 65, 2);
    EXPECT_EQ(one.height(), text.height() + 65);

    std::string words;
    for (int i = 0; i < 40; ++i)
        words += "word ";
    auto& many = message("me", "you", words);
    EXPECT_GT(many.height(), one.height() + lineHeight);
}

TEST_F(RowViews, AWordWiderThanTheBubbleWrapsInsteadOfBeingCutOff) {
    const int lineHeight = QFontMetrics(label(message("me", "you", "x"), "FMsgText").font()).lineSpacing();
    const std::string link = "https://example.org/" + std::string(200, 'a');
    const std::string thumbs = [] {
        std::string s;
        for (int i = 0; i < 60; ++i)
            s += "\xF0\x9F\x91\x8D"; // a character outside the basic plane: two UTF-16 units
        return s;
    }();
    for (const std::string& text : {"see " + link + " now", thumbs}) {
        auto& view = message("me", "you", text);
        auto& shown = label(view, "FMsgText");
        EXPECT_GT(view.height(), lineHeight + 65) << text;
        QString unbroken = shown.text();
        unbroken.remove(QChar(0x200B));
        EXPECT_EQ(unbroken.toStdString(), text);
        EXPECT_TRUE(shown.text().isValidUtf16()) << "no character was split";
    }
    // 220 letters at 20 pixels need several lines of a 440 pixel wide text.
    EXPECT_GT(message("me", "you", link).height(), 3 * lineHeight + 65);
}

TEST_F(RowViews, MessageTextsAreShownAsDeliveredAndNeverAsMarkup) {
    auto& view = message("me", "<b>Ann</b>", "<img src='x'> & <i>hi</i>");
    EXPECT_EQ(label(view, "FAutorLabel").text(), "<b>Ann</b>");
    EXPECT_EQ(label(view, "FDateLabel").text(), "sent at: 2026-03-04 05:06:07");
    EXPECT_EQ(label(view, "FDateLabel").font().pixelSize(), 9);
    EXPECT_TRUE(label(view, "FDateLabel").alignment() & Qt::AlignRight);
    EXPECT_EQ(label(view, "FMsgText").text(), "<img src='x'> & <i>hi</i>");
    for (const char* name : {"FAutorLabel", "FDateLabel", "FMsgText"})
        EXPECT_EQ(label(view, name).textFormat(), Qt::PlainText) << name;

    auto& undated = message("me", "you", "x", "", "");
    EXPECT_EQ(label(undated, "FDateLabel").text(), "sent at:  ");
}

TEST_F(RowViews, OwnFontsSurviveEveryStyleAndThePagesFont) {
    QFont big = list.font();
    big.setPixelSize(31);
    list.setFont(big);
    auto& msg = message("me", "me", "hi");
    auto d = drop("Board", 0);
    auto* dropView = new TMPDropItem(new QListWidgetItem(&list), *d, newMsgPicture());
    auto* searchView = new TMPDropSearchItem(new QListWidgetItem(&list), *d, QIcon(), nullptr);
    list.show();
    for (int style = 0; style < TMPStyle::kCount; ++style) {
        list.setStyleSheet(TMPStyle::load(style).sheet());
        QApplication::processEvents();
        EXPECT_EQ(label(msg, "FMsgText").font().pixelSize(), 20) << "style " << style;
        EXPECT_EQ(label(msg, "FDateLabel").font().pixelSize(), 9) << "style " << style;
        EXPECT_EQ(label(*dropView, "FDropLabel").font().pixelSize(), 25) << "style " << style;
        EXPECT_TRUE(label(*dropView, "FDropLabel").font().bold()) << "style " << style;
        EXPECT_EQ(label(*searchView, "FDropLabel").font().pixelSize(), 24) << "style " << style;
    }
}

TEST_F(RowViews, BubblePaintsARoundedBoxWithAPointerAtOffset20) {
    TMPBubble bubble;
    bubble.resize(200, 80);
    bubble.setFill(QColor("#0000FF"));
    const QImage img = bubble.grab().toImage();
    const QRgb blue = QColor("#0000FF").rgb();
    EXPECT_EQ(img.pixel(100, 45), blue) << "inside the box";
    EXPECT_EQ(img.pixel(30, 3), blue) << "the pointer's tip above the box";
    EXPECT_NE(img.pixel(100, 3), blue) << "above the box away from the pointer";
    EXPECT_NE(img.pixel(1, 11), blue) << "a rounded corner";
    EXPECT_NE(img.pixel(198, 78), blue) << "a rounded corner";
    EXPECT_EQ(img.pixel(12, 45), blue) << "the left edge below the corner";
}

TEST_F(RowViews, DropRowShowsAliasTypeAndTheMarkerOfItsDrop) {
    struct Case {
        int type;
        const char* typeName;
    } cases[] = {{0, "PUBLIC BULLETIN"}, {1, "PUBLIC DISPLAY"},      {2, "HIDDEN DROP"},
                 {3, "PRIVATE DROP"},    {4, "PRIVATE SECURE DROP"}, {7, "UNKNOWN"}};
    for (const auto& c : cases) {
        auto d = drop("Board", c.type);
        auto* row = new QListWidgetItem(&list);
        auto* view = new TMPDropItem(row, *d, newMsgPicture());
        EXPECT_EQ(label(*view, "FDropLabel").text(), "    Board");
        EXPECT_EQ(label(*view, "FTypeLabel").text(), QString("      ") + c.typeName);
        EXPECT_EQ(view->height(), 65);
        EXPECT_EQ(TMPDropItem::fromRow(row), view);
        EXPECT_EQ(view->Drop(), d.get());
        list.clear();
    }
}

TEST_F(RowViews, MarkerFollowsTheDropAndHidesCompletely) {
    auto fresh = drop("Fresh", 0);
    fresh->setMsgCount(3); // newest message 2026-01-02, never shown
    auto seen = drop("Seen", 0);
    auto* freshView = new TMPDropItem(new QListWidgetItem(&list), *fresh, newMsgPicture());
    auto* seenView = new TMPDropItem(new QListWidgetItem(&list), *seen, newMsgPicture());
    auto& marker = label(*freshView, "FStatusImage");
    EXPECT_TRUE(freshView->messageStatus());
    EXPECT_FALSE(marker.pixmap().isNull());
    EXPECT_EQ(marker.pixmap().width(), qRound(48 * 0.7));
    EXPECT_EQ(marker.width(), 50);
    EXPECT_FALSE(seenView->messageStatus());
    EXPECT_TRUE(label(*seenView, "FStatusImage").pixmap().isNull());

    freshView->setMessageStatus(false);
    EXPECT_TRUE(marker.pixmap().isNull());
    seenView->setMessageStatus(true);
    EXPECT_FALSE(label(*seenView, "FStatusImage").pixmap().isNull());
}

TEST_F(RowViews, ClearingTheListEndsEveryView) {
    auto d = drop("Board", 0);
    QPointer<TMPDropItem> dropView = new TMPDropItem(new QListWidgetItem(&list), *d, newMsgPicture());
    QPointer<TMPMessageItem> msgView = &message("me", "you", "hi");
    list.clear();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dropView.isNull());
    EXPECT_TRUE(msgView.isNull());
}

TEST_F(RowViews, ViewsRefuseARowOutsideAList) {
    auto d = drop("Board", 0);
    QListWidgetItem loose;
    EXPECT_THROW(TMPDropItem(&loose, *d, newMsgPicture()), std::invalid_argument);
    EXPECT_THROW(TMPMessageItem(&loose, 100, "me"), std::invalid_argument);
    EXPECT_THROW(TMPDropSearchItem(&loose, *d, QIcon(), nullptr), std::invalid_argument);
    EXPECT_EQ(TMPDropItem::fromRow(&loose), nullptr);
}

TEST_F(RowViews, SearchRowCarriesItsDropOnTheImportButton) {
    auto first = drop("First", 1);
    auto second = drop("Second", 7);
    std::vector<QAbstractButton*> pressed;
    auto onClick = [&](QAbstractButton* b) { pressed.push_back(b); };
    QIcon icon(newMsgPicture());
    auto* rowA = new QListWidgetItem(&list);
    auto* a = new TMPDropSearchItem(rowA, *first, icon, onClick);
    auto* b = new TMPDropSearchItem(new QListWidgetItem(&list), *second, icon, onClick);
    list.show();

    EXPECT_EQ(label(*a, "FDropLabel").text(), "   First");
    EXPECT_EQ(label(*a, "FTypeLabel").text(), "       PUBLIC DISPLAY");
    EXPECT_EQ(label(*b, "FTypeLabel").text(), "       UNKNOWN");
    EXPECT_EQ(label(*a, "FDropLabel").font().pixelSize(), 24);
    EXPECT_TRUE(label(*a, "FDropLabel").font().bold());
    EXPECT_EQ(a->height(), 54);
    EXPECT_EQ(a->importButton()->width(), 50);
    EXPECT_EQ(a->importButton()->objectName(), "FImportButton");
    EXPECT_EQ(TMPDropSearchItem::fromRow(rowA), a);
    EXPECT_EQ(a->Drop(), first.get());

    QTest::mouseClick(b->importButton(), Qt::LeftButton);
    QTest::mouseClick(a->importButton(), Qt::LeftButton);
    ASSERT_EQ(pressed.size(), 2u);
    EXPECT_EQ(TMPDropSearchItem::buttonDrop(pressed[0]), second.get());
    EXPECT_EQ(TMPDropSearchItem::buttonDrop(pressed[1]), first.get());
    EXPECT_EQ(TMPDropSearchItem::buttonDrop(&list), nullptr);
}

TEST(ListUpdate, FillsTheListOutOfSightAndGivesItBackAsItWas) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* list = new QListWidget;
    auto* below = new QLabel("below");
    layout->addWidget(list, 1);
    layout->addWidget(below);
    page.resize(480, 680);
    page.show();
    list->setFocus();
    QApplication::processEvents();
    const QRect belowAt = below->geometry();
    std::vector<std::unique_ptr<TMosspostBean>> drops;
    {
        TMPListUpdate outer(*list);
        EXPECT_FALSE(list->isVisible());
        {
            TMPListUpdate inner(*list);
            for (int i = 0; i < 30; ++i) {
                drops.push_back(drop("Board " + std::to_string(i), i % 5));
                auto* row = new QListWidgetItem(list);
                row->setSizeHint(QSize(0, (new TMPDropItem(row, *drops.back(), newMsgPicture()))->height()));
            }
        }
        EXPECT_FALSE(list->isVisible()) << "an inner update leaves the list to the outer one";
        QApplication::processEvents();
        EXPECT_EQ(below->geometry(), belowAt) << "the page keeps the list's place";
    }
    QApplication::processEvents();
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->updatesEnabled());
    EXPECT_TRUE(list->hasFocus());
    EXPECT_FALSE(list->sizePolicy().retainSizeWhenHidden());
    EXPECT_EQ(below->geometry(), belowAt);
    QListWidgetItem* last = list->item(29);
    EXPECT_EQ(list->itemWidget(last)->geometry(), list->visualItemRect(last));
    EXPECT_EQ(list->visualItemRect(last).height(), 65);

    QWidget hiddenPage;
    auto* unseen = new QListWidget(&hiddenPage);
    { TMPListUpdate update(*unseen); }
    EXPECT_FALSE(unseen->isHidden()) << "a list on a page out of sight is left alone";
}

} // namespace
