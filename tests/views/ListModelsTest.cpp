/*
 * Checks the drop, search and message list models: that a drop list model follows a new list by
 * row-level inserts, removals, changes and moves rather than a reset, what accessible text and
 * roles each row answers, and how message rows decide ownership and identity. drops() builds lists
 * from short word strings, follow() records every signal a model emits while it shows one new
 * list, and QAbstractItemModelTester watches the models for broken rules while the cases run.
 */
#include "mpDrop.h"
#include "mpDropListModel.h"
#include "mpDropSearchModel.h"
#include "mpMessageListModel.h"
#include "mpRoles.h"

#include <QAbstractItemModelTester>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Drops from words: "b" is a drop of id b, alias B; "b*" has the new-messages marker; "b=Name" another alias.
TDropList drops(const QString& _words) {
    TDropList list;
    // Words split on spaces with empty ones skipped, so "" gives an empty list; the star is
    // checked before the split, so "c=Sea*" gives id c, alias Sea, marked.
    for (QString word : _words.split(' ', Qt::SkipEmptyParts)) {
        const bool marked = word.endsWith('*');
        if (marked)
            word.chop(1);
        const QStringList parts = word.split('=');
        const std::string id = parts[0].toStdString();
        const std::string alias =
            parts.size() > 1 ? parts[1].toStdString() : parts[0].toUpper().toStdString();
        // Every drop gets the same fixed numbers, date and time, so between two lists only id,
        // alias and the message count can differ.
        auto drop = std::make_unique<TMosspostBean>(id, alias, 0, 3, 7, 25, "2026-01-02", "10:11:12");
        if (marked)
            drop->setMsgCount(3); // messages up to 2026-01-02, none shown yet
        list.push_back(std::move(drop));
    }
    return list;
}

// Reads the Alias role of each row in column 0, top to bottom, for comparison with an expected
// list.
QStringList aliases(const QAbstractItemModel& _model) {
    QStringList shown;
    for (int row = 0; row < _model.rowCount(); ++row)
        shown << _model.index(row, 0).data(TMPRole::Alias).toString();
    return shown;
}

// What a model told its views while following one new list.
struct TTold {
    // One entry per row in each signal's range, so a signal for rows 1 to 2 adds 1 and 2.
    QList<int> inserted, removed, changed;
    // reset counts both modelReset and layoutChanged, since either makes views redo every row.
    int moved = 0, reset = 0;
};

TTold follow(TMPDropListModel& _model, const QString& _next) {
    TTold told;
    // Every connection uses here as its context, so all of them go when follow returns and later
    // calls on the same model do not write into a dead told.
    QObject here;
    QObject::connect(&_model, &QAbstractItemModel::rowsInserted, &here,
                     [&](const QModelIndex&, int _first, int _last) {
                         for (int r = _first; r <= _last; ++r)
                             told.inserted << r;
                     });
    QObject::connect(&_model, &QAbstractItemModel::rowsRemoved, &here,
                     [&](const QModelIndex&, int _first, int _last) {
                         for (int r = _first; r <= _last; ++r)
                             told.removed << r;
                     });
    QObject::connect(&_model, &QAbstractItemModel::dataChanged, &here,
                     [&](const QModelIndex& _from, const QModelIndex& _to) {
                         for (int r = _from.row(); r <= _to.row(); ++r)
                             told.changed << r;
                     });
    QObject::connect(&_model, &QAbstractItemModel::rowsMoved, &here, [&] { ++told.moved; });
    QObject::connect(&_model, &QAbstractItemModel::modelReset, &here, [&] { ++told.reset; });
    QObject::connect(&_model, &QAbstractItemModel::layoutChanged, &here, [&] { ++told.reset; });
    // Model and receiver share a thread, so the connections are direct and every signal is
    // recorded before showDrops returns.
    _model.showDrops(drops(_next));
    return told;
}

TEST(ListModels, DropRowsFollowANewListByTheRowsThatChanged) {
    // Each case shows before, then after, and expects exactly these rows in each signal; moved
    // counts rowsMoved signals, not rows. For example, "window slides on" expects row 0 removed
    // and then row 3 inserted, the index e gets once a is gone.
    struct Case {
        const char* name;
        QString before, after;
        QList<int> inserted, removed, changed;
        int moved;
    } cases[] = {
        {"unchanged", "a b c", "a b c", {}, {}, {}, 0},
        {"appended", "a b", "a b c", {2}, {}, {}, 0},
        {"into an empty list", "", "a b c", {0, 1, 2}, {}, {}, 0},
        {"one removed", "a b c", "a c", {}, {1}, {}, 0},
        {"all removed", "a b c", "", {}, {0, 1, 2}, {}, 0},
        {"marker came", "a b c", "a b* c", {}, {}, {1}, 0},
        {"marker went", "a* b c", "a b c", {}, {}, {0}, 0},
        {"renamed", "a b c", "a b=Bee c", {}, {}, {1}, 0},
        {"window slides on", "a b c d", "b c d e", {3}, {0}, {}, 0},
        {"inserted between", "a c", "a b c", {1}, {}, {}, 0},
        {"moved up", "a b c", "c a b", {}, {}, {}, 1},
        {"named twice", "a b", "a b a", {2}, {}, {}, 0},
        {"twice no more", "a a b", "a b", {}, {2}, {}, 1},
    };
    for (const Case& c : cases) {
        TMPDropListModel model;
        // Warning mode reports broken model rules as Qt warnings instead of aborting, so the
        // checks below still run.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        // The first list is shown before follow connects, so its inserts are not counted.
        model.showDrops(drops(c.before));
        const TTold told = follow(model, c.after);
        QStringList expected;
        // The expected aliases come from building the after list again, so "b=Bee" is expected as
        // Bee and a bare word upper-cased.
        for (const auto& drop : drops(c.after))
            expected << QString::fromStdString(drop->alias());
        EXPECT_EQ(aliases(model), expected) << c.name;
        EXPECT_EQ(told.inserted, c.inserted) << c.name;
        EXPECT_EQ(told.removed, c.removed) << c.name;
        EXPECT_EQ(told.changed, c.changed) << c.name;
        EXPECT_EQ(told.moved, c.moved) << c.name;
        // No case may fall back to a reset or layout change.
        EXPECT_EQ(told.reset, 0) << c.name;
    }
}

// The drop list adds ", new messages" when the marker is set, the search list never does, and type
// 7, outside the others, is expected to read "unknown".
TEST(ListModels, RowsAnswerTheirAccessibleText) {
    struct Case {
        int type;
        bool marker;
        QString drop, hit;
    } cases[] = {
        {0, true, "Board, public bulletin, new messages", "Board, public bulletin"},
        {1, false, "Board, public display", "Board, public display"},
        {2, false, "Board, hidden drop", "Board, hidden drop"},
        {3, true, "Board, private drop, new messages", "Board, private drop"},
        {4, false, "Board, private secure drop", "Board, private secure drop"},
        {7, false, "Board, unknown", "Board, unknown"},
    };
    for (const Case& c : cases) {
        TDropList one, found;
        // The same drop is built twice because each model takes its list by move.
        for (TDropList* list : {&one, &found}) {
            list->push_back(
                std::make_unique<TMosspostBean>("id", "Board", c.type, 3, 7, 25, "2026-01-02", "10:11:12"));
            if (c.marker)
                list->back()->setMsgCount(1);
        }
        TMPDropListModel dropsShown;
        dropsShown.showDrops(std::move(one));
        TMPDropSearchModel hits;
        hits.showHits(std::move(found));
        EXPECT_EQ(dropsShown.index(0).data(Qt::AccessibleTextRole).toString(), c.drop) << c.type;
        EXPECT_EQ(dropsShown.index(0).data(TMPRole::NewMessages).toBool(), c.marker) << c.type;
        EXPECT_EQ(hits.index(0).data(Qt::AccessibleTextRole).toString(), c.hit) << c.type;
    }

    // The spoken text is author, date and time, a colon and the text, with markup left as it is;
    // an empty date and time leave two spaces, as in "Cy,  : undated".
    struct Message {
        std::string author, text, date, time;
        QString spoken, dateLine;
    } messages[] = {
        {"Ann", "See you at 5", "2026-03-04", "05:06:07", "Ann, 2026-03-04 05:06:07: See you at 5",
         "sent at: 2026-03-04 05:06:07"},
        {"<b>Ben</b>", "a & b", "2026-12-31", "23:59:59", "<b>Ben</b>, 2026-12-31 23:59:59: a & b",
         "sent at: 2026-12-31 23:59:59"},
        {"Cy", "undated", "", "", "Cy,  : undated", "sent at:  "},
    };
    for (const Message& m : messages) {
        TMessageList list;
        list.push_back(std::make_unique<TMessageBean>(1, "d", m.author, m.text, "", "", m.date, m.time));
        TMPMessageListModel model;
        model.showMessages("me", std::move(list));
        EXPECT_EQ(model.index(0).data(Qt::AccessibleTextRole).toString(), m.spoken);
        EXPECT_EQ(model.index(0).data(TMPRole::SentAt).toString(), m.dateLine);
        EXPECT_EQ(model.index(0).data(TMPRole::Text).toString().toStdString(), m.text);
    }
}

// Each message is in _drop, with text "text <id>" and the same date and time.
TMessageList messages(const std::string& _drop, std::initializer_list<std::pair<int, const char*>> _rows) {
    TMessageList list;
    for (auto [id, author] : _rows)
        list.push_back(std::make_unique<TMessageBean>(id, _drop, author, "text " + std::to_string(id), "", "",
                                                      "2026-01-02", "10:11:12"));
    return list;
}

TEST(ListModels, MessagesAreOwnByTheExactNickAndRowsByDropAndNumber) {
    TMPMessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Own needs an exact match, case and spaces included: "nick" and "Nick " are not "Nick".
    model.showMessages("Nick", messages("d1", {{1, "Nick"}, {2, "nick"}, {3, "Nick "}}));
    const auto own = [&] {
        QList<bool> flags;
        for (int row = 0; row < model.rowCount(); ++row)
            flags << model.index(row).data(TMPRole::Own).toBool();
        return flags;
    };
    EXPECT_EQ(own(), (QList<bool>{true, false, false}));

    // These count signals, not rows.
    int changed = 0, inserted = 0, removed = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    // Another nick colours the bubbles anew without new rows.
    model.showMessages("nick", messages("d1", {{1, "Nick"}, {2, "nick"}, {3, "Nick "}}));
    EXPECT_EQ(own(), (QList<bool>{false, true, false}));
    // One dataChanged signal is expected for the new Own flags.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(inserted + removed, 0);
    // The same numbers in another drop are other messages.
    model.showMessages("nick", messages("d2", {{1, "Nick"}, {2, "nick"}}));
    // Rows are keyed by drop and number, so d2's ids 1 and 2 replace d1's three rows by one
    // removal signal and one insertion signal.
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(model.index(0).data(TMPRole::DropId).toString(), QString("d2"));
}

} // namespace
