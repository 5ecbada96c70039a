/*
 * Tests the drop and message record model: the permission table derived from client role and drop
 * type, and the rule that decides whether a drop has unseen messages. They also cover date parsing
 * errors, the JSON form written and read, and type names. TMosspostBean stores the date and time
 * of the latest message and of when messages were last shown. hasNewMsg compares the two, and
 * showMessages stamps the current local time so that the comparison turns false.
 */
#include "mpDrop.h"
#include "mpExceptions.h"
#include "mpPermissions.h"

#include <gtest/gtest.h>
#include <regex>

TEST(Permissions, TableOfTypesAndRoles) {
    // read, add, delete for roles 0..3 (and -1, 4 behaving as 0)
    struct Row {
        // Each string spells read, add and delete as r, a, d or a dash, one string per role 0 to
        // 3; types 7 and -1 show that an unknown type leaves only deletion, and only for role 3.
        int type;
        const char* r0;
        const char* r1;
        const char* r2;
        const char* r3;
    } rows[] = {
        {0, "ra-", "ra-", "ra-", "rad"},  {1, "r--", "r--", "ra-", "rad"}, {2, "ra-", "ra-", "ra-", "rad"},
        {3, "---", "r--", "ra-", "rad"},  {4, "---", "r--", "ra-", "rad"}, {7, "---", "---", "---", "--d"},
        {-1, "---", "---", "---", "--d"},
    };
    // Besides building the flag string, flags checks two rules for every cell: reading the drop
    // and reading its messages go together, and creating a drop is allowed.
    auto flags = [](const TDropPermissions& p) {
        EXPECT_EQ(p.canReadDrop(), p.canReadMessages());
        EXPECT_TRUE(p.canCreateDrop());
        return std::string(p.canReadDrop() ? "r" : "-") + (p.canAddMessages() ? "a" : "-") +
               (p.canDeleteDrop() ? "d" : "-");
    };
    for (const auto& row : rows) {
        const char* expected[] = {row.r0, row.r1, row.r2, row.r3};
        for (int role = 0; role <= 3; ++role)
            EXPECT_EQ(flags(TDropPermissions(role, row.type)), expected[role]) << row.type << "/" << role;
        EXPECT_EQ(flags(TDropPermissions(-1, row.type)), row.r0);
        EXPECT_EQ(flags(TDropPermissions(4, row.type)), row.r0);
    }
}

TEST(DropRecord, NewMessageRule) {
    // A zero count is never new; with messages, a missing latest or shown date (empty or NULL)
    // counts as new, and otherwise the latest moment must be strictly later, so 10:00:01 against
    // 10:00:00 is new while equal times are not.
    struct Case {
        int count;
        const char *lDate, *lTime, *sDate, *sTime;
        bool expected;
    } cases[] = {
        {0, "", "", "", "", false},
        {3, "NULL", "", "", "", true},
        {3, "", "", "2098-01-01", "00:00:00", true},
        {3, "2024-05-01", "10:00:00", "2024-05-01", "10:00:00", false},
        {3, "2024-05-01", "10:00:01", "2024-05-01", "10:00:00", true},
        {3, "2024-05-01", "10:00:00", "2024-05-01", "10:00:01", false},
        {3, "2024-05-01", "10:00:00", "NULL", "", true},
        {0, "2024-05-02", "10:00:00", "2024-05-01", "10:00:00", false},
        {1, "2024-02-29", "23:59:59", "2024-02-29", "23:59:58", true},
    };
    for (const auto& c : cases) {
        TMosspostBean d("id", "a", 0, 3, 30, 100, c.lDate, c.lTime);
        d.setMsgCount(c.count);
        d.setShowMsgDate(c.sDate);
        d.setShowMsgTime(c.sTime);
        EXPECT_EQ(d.hasNewMsg(), c.expected)
            << c.lDate << " " << c.lTime << " / " << c.sDate << " " << c.sTime;
    }
}

TEST(DropRecord, InvalidDatesAreConversionErrors) {
    // Rejected in turn: month 13, 29 February in a non-leap year, an empty time, a day-first date
    // and hour 24.
    for (auto [date, time] : {std::pair{"2024-13-01", "10:00:00"},
                              {"2023-02-29", "10:00:00"},
                              {"2024-05-01", ""},
                              {"01.05.2024", "10:00:00"},
                              {"2024-05-01", "24:00:00"}}) {
        TMosspostBean d("id", "a", 0, 3, 30, 100, date, time);
        d.setMsgCount(1);
        // Parsing happens inside hasNewMsg, so a count of 1 is needed to reach the bad date.
        EXPECT_THROW(d.hasNewMsg(), EMPConvertError) << date << " " << time;
        d.setMsgCount(0); // no messages: nothing is compared, so nothing is parsed
        EXPECT_FALSE(d.hasNewMsg()) << date << " " << time;
    }
}

TEST(DropRecord, ShowMessagesWritesLocalDateAndTimeThatReadBack) {
    // The latest message is stamped in 2000, older than any current local time, so after
    // showMessages the comparison must flip to false.
    TMosspostBean d("id", "a", 0, 3, 30, 100, "2000-01-01", "00:00:00");
    d.setMsgCount(2);
    EXPECT_TRUE(d.hasNewMsg());
    d.showMessages();
    // The stamp is an ISO date and a 24-hour time with seconds, the same form hasNewMsg parses.
    EXPECT_TRUE(std::regex_match(d.showMsgDate(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
    EXPECT_TRUE(std::regex_match(d.showMsgTime(), std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d)")));
    EXPECT_FALSE(d.hasNewMsg());
}

TEST(DropRecord, JsonFormAndPermissionsLifecycle) {
    TMosspostBean d("D-1", "Alias \xC3\xA4", 4, 3, 30, 100, "", "");
    d.setComKey("a/b+");
    EXPECT_EQ(d.getAsJSONString(),
              R"({"dropID":"D-1","alias":"Alias \u00E4","type":4,"clientRole":3,"ttl":30,"maxMsg":100,)"
              R"("msgCount":0,"latestMsgDate":"","latestMsgTime":"","showMsgDate":"","showMsgTime":"",)"
              R"("comKey":"a\/b+","permissions":{"clientRole":3,"dropType":4}})");

    TMosspostBean read;
    // Key names are matched regardless of case, as dropid and TYPE show.
    read.setFromJSONString(
        R"({"dropid":"X","TYPE":3,"clientRole":3,"permissions":{"clientRole":1,"dropType":3}})");
    EXPECT_EQ(read.dropID(), "X");
    EXPECT_FALSE(read.permiss().canAddMessages()); // the stored rights win until reloaded
    // Recomputing from clientRole 3 and type 3 gives the table row "rad".
    read.reloadPermissions();
    EXPECT_TRUE(read.permiss().canDeleteDrop());

    TMosspostBean bare;
    // Without a stored permissions object the JSON writes null, yet permiss still answers from
    // type 1 and role 2, row "ra-".
    bare.setFromJSONString(R"({"type":1,"clientRole":2})");
    EXPECT_NE(bare.getAsJSONString().find(R"("permissions":null)"), std::string::npos);
    EXPECT_TRUE(bare.permiss().canAddMessages());
}

TEST(DropRecord, TypeNames) {
    // Two known names and the fallback for an unknown type are pinned.
    EXPECT_EQ(TMosspostBean::typeNameOf(0), "PUBLIC BULLETIN");
    EXPECT_EQ(TMosspostBean::typeNameOf(4), "PRIVATE SECURE DROP");
    EXPECT_EQ(TMosspostBean::typeNameOf(-1), "UNKNOWN");
}

TEST(MessageRecord, ReadsServiceFormAndHeader) {
    TMessageBean m;
    // Braces, brackets and a pipe inside message must come through verbatim.
    m.setFromJSONString(R"({"msgID":7,"dropID":"D","author":"ann","message":"{[|]}","msgBlobType":"",)"
                        R"("msgBlob":"","msgDate":"2024-05-01","msgTime":"10:00:00"})");
    EXPECT_EQ(m.msgID(), 7);
    EXPECT_EQ(m.message(), "{[|]}");
    // headerText joins author, date and time into one sentence.
    EXPECT_EQ(m.headerText(), "ann wrote on 2024-05-01 at 10:00:00");
}
