// Service classes: the file's header and line rules, and applying a class to a document.
#include "retention.h"
#include "retention_int.h"
#include "rm_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

using namespace rmtest;

namespace {

// The class file sits at the top of the collection mounted at kMount; each test here rewrites or
// removes it.
const std::string kClassFile = std::string(kMount) + "/" MGTCLASS_FILE;
// Every column name is ended by a semicolon, classname first; the cases below show dropping the
// last semicolon makes the file badly formatted.
const std::string kHeader = "classname;time_based_retention;event_based_retention;event_based_flag;\n";

// Replaces the whole file; the temporary stream is flushed and closed at the end of the statement.
void write_class_file(const std::string &text)
{
    std::ofstream(kClassFile) << text;
}

} // namespace

TEST(ServiceClasses, Lookup)
{
    // Each case gives the file's text (empty for no file), the class looked up, the expected
    // return code and, when that is 0, the durations and flag the lookup must fill in.
    const struct {
        const char *name;
        std::string file; // empty: no file
        const char *cls;
        int want_rc;
        time_t tm, ev;
        int flag;
    } cases[] = {
        {"plain", kHeader + "gold;100;0;0\n", "gold", 0, 100, 0, 0},
        {"header without final separator", kHeader.substr(0, kHeader.size() - 2) + "\ngold;100;0;0\n", "gold",
         MGTCLASS_BAD_FORMAT, 0, 0, 0},
        {"unknown column", "classname;time_based;event_based_retention;event_based_flag;\ngold;1;0;0\n", "gold",
         MGTCLASS_BAD_FORMAT, 0, 0, 0},
        {"classname not first", "time_based_retention;classname;event_based_retention;event_based_flag;\n1;gold;0;0\n",
         "gold", MGTCLASS_BAD_FORMAT, 0, 0, 0},
        {"columns in another order", "classname;event_based_flag;event_based_retention;time_based_retention;\n"
                                     "gold;1;86400;100\n",
         "gold", 0, 100, 86400, 1},
        {"invalid value of the class", kHeader + "bad;x;0;0\ngold;100;0;0\n", "bad", MGTCLASS_BAD_VALUE, 0, 0, 0},
        {"invalid value of another class", kHeader + "bad;x;0;0\ngold;100;0;0\n", "gold", 0, 100, 0, 0},
        {"flag other than 0 and 1", kHeader + "gold;100;0;2\n", "gold", MGTCLASS_BAD_VALUE, 0, 0, 0},
        {"first line wins", kHeader + "gold;100;0;0\ngold;200;5;1\n", "gold", 0, 100, 0, 0},
        {"values not given", kHeader + "short;50\n", "short", 0, 50, MGTCLASS_DURATION_NOT_GIVEN, 0},
        {"case-sensitive", kHeader + "Gold;100;0;0\n", "gold", MGTCLASS_NOT_FOUND, 0, 0, 0},
        {"no file", "", "gold", MGTCLASS_NO_FILE, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // Removing the file before each case keeps one case's file from reaching the next.
        unlink(kClassFile.c_str());
        if (!c.file.empty())
            write_class_file(c.file);
        mgtclass_t r;
        EXPECT_EQ(lookupManagementClass(c.cls, &r, kMount), c.want_rc) << c.name;
        // Fields are checked only on success; in the "values not given" case the missing event
        // duration comes back as MGTCLASS_DURATION_NOT_GIVEN while the flag stays 0, and tm_flag
        // is 0 in every successful case.
        if (c.want_rc == 0) {
            EXPECT_EQ(r.tm_duration, c.tm) << c.name;
            EXPECT_EQ(r.ev_duration, c.ev) << c.name;
            EXPECT_EQ(r.ev_flag, c.flag) << c.name;
            EXPECT_EQ(r.tm_flag, 0) << c.name;
        }
    }
}

TEST(ServiceClasses, Apply)
{
    // Four classes: two time-based ones, event with a time value of -2 and 3600 seconds of
    // event-based retention, and noevent whose time-based value is empty.
    write_class_file(kHeader + "gold;100;0;0\nsilver;200;0;0\nevent;-2;3600;1\nnoevent;;0;1\n");
    std::string dir = test_dir("classes");
    std::string doc = make_doc(dir, "doc");
    char name[] = "gold";
    EXPECT_EQ(setManagementClass(kMount, doc.c_str(), name), 0);
    char current[253];
    EXPECT_EQ(getManagementClassName(doc.c_str(), current), 0);
    EXPECT_STREQ(current, "gold");
    time_t duration = 0, start = 0;
    EXPECT_EQ(getTimeBasedRetentionXattrs(doc.c_str(), &duration, &start), 0);
    EXPECT_EQ(duration, 100);
    EXPECT_EQ(getEventRetention(doc.c_str(), &duration, &start), 0);
    // The 0 in gold's event column reads back as -1 rather than 0.
    EXPECT_EQ(duration, -1); // no event-based retention

    // During normal ingestion a document keeps its class; otherwise the other class applies.
    char silver[] = "silver";
    // b_is_normal_ingestion is a global the retention services read; clearing it right after the
    // call lets the next call reassign the class.
    b_is_normal_ingestion = 1;
    EXPECT_EQ(setManagementClass(kMount, doc.c_str(), silver), 0);
    b_is_normal_ingestion = 0;
    EXPECT_EQ(getManagementClassName(doc.c_str(), current), 0);
    EXPECT_STREQ(current, "gold");
    EXPECT_EQ(setManagementClass(kMount, doc.c_str(), silver), 0);
    EXPECT_EQ(getManagementClassName(doc.c_str(), current), 0);
    EXPECT_STREQ(current, "silver");
    EXPECT_EQ(getTimeBasedRetentionXattrs(doc.c_str(), &duration, &start), 0);
    EXPECT_EQ(duration, 200);

    // Event-based retention of a class; a class with an empty time-based value, or none, is refused.
    std::string ev = make_doc(dir, "event");
    char event[] = "event", noevent[] = "noevent", missing[] = "missing";
    EXPECT_EQ(setManagementClass(kMount, ev.c_str(), event), 0);
    EXPECT_EQ(getEventRetention(ev.c_str(), &duration, &start), 0);
    EXPECT_EQ(duration, 3600);
    // Applying a class whose event flag is 1 also leaves the document's indefinite state set.
    EXPECT_EQ(dorn_state(ev).indefinite, 1);
    std::string other = make_doc(dir, "other");
    // From here the five refused calls below must log exactly these ids, one each and in this
    // order, and the text must name the class file's path.
    Messages messages;
    EXPECT_EQ(setManagementClass(kMount, other.c_str(), noevent), -1);
    EXPECT_EQ(setManagementClass(kMount, other.c_str(), missing), -1);
    write_class_file(kHeader.substr(0, kHeader.size() - 2) + "\ngold;100;0;0\n");
    // The header without its final semicolon makes the whole file badly formatted, so even gold is
    // refused.
    EXPECT_EQ(setManagementClass(kMount, other.c_str(), name), -1);
    unlink(kClassFile.c_str());
    EXPECT_EQ(setManagementClass(kMount, other.c_str(), name), -1);
    EXPECT_EQ(setManagementClass(nullptr, other.c_str(), name), -1); // no collection to look the class up in
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"2632E", "2633E", "2631E", "2634E", "2600E"}));
    EXPECT_NE(messages.text().find(kClassFile), std::string::npos);
    // None of the refused calls gave other a class: the getter returns 1 and an empty name.
    EXPECT_EQ(getManagementClassName(other.c_str(), current), 1);
    EXPECT_STREQ(current, "");
}
