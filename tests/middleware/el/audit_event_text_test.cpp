// The text of an audit event and its raw-log path, byte for byte.
#include "qdo_log_event.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One event and the exact text build_audit_event_message must return for it.
struct Case {
    const char *name;
    qdo_log_event event;
    std::string want;
};

// Wraps the builder, which takes a pointer, so that each case compares a std::string.
std::string message_of(const qdo_log_event &event) { return build_audit_event_message(&event); }

// The text puts its items in its own order: type, component, colmnt and nodeid, then path, uid,
// gid and rc where given, and the list last after a blank even when the list is empty. A NULL
// optional field adds nothing, while an empty node id still gives nodeid=. A path that holds a
// blank, a quote, a backslash, a line end or a byte above ASCII is written as hex of its bytes,
// two digits each; other values go in as they are.
TEST(AuditEventText, Items)
{
    // Field order of the record: type, uid, gid, colmnt, list, path, component, rc, nodeId.
    const Case cases[] = {
        {"required fields only",
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/archive/alpha", nullptr, nullptr, "wlm", nullptr, "nodeA"},
         "type=QDO_EVENT_EXT_X component=wlm colmnt=/archive/alpha nodeid=nodeA"},
        {"every field, in the record's item order",
         {"QDO_EVENT_EXT_X", "11", "12", "/c", "k=v z=1", "/c/doc", "foo", "-1", "n"},
         "type=QDO_EVENT_EXT_X component=foo colmnt=/c nodeid=n path=/c/doc uid=11 gid=12 rc=-1 k=v z=1"},
        {"empty list still adds a blank",
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/c", "", nullptr, "foo", nullptr, "n"},
         "type=QDO_EVENT_EXT_X component=foo colmnt=/c nodeid=n "},
        {"empty node id", {"QDO_EVENT_EXT_X", nullptr, nullptr, "/c", nullptr, nullptr, "foo", nullptr, ""},
         "type=QDO_EVENT_EXT_X component=foo colmnt=/c nodeid="},
        {"path with a blank and a forged item as hex",
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/c", nullptr, "/c/a b rc=0", "foo", "5", "n"},
         "type=QDO_EVENT_EXT_X component=foo colmnt=/c nodeid=n path=2F632F6120622072633D30 rc=5"},
        {"path with a quote, a backslash, a newline or a high byte as hex",
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/c", nullptr, "'\\\n\xC3\xA9\"", "foo", nullptr, "n"},
         "type=QDO_EVENT_EXT_X component=foo colmnt=/c nodeid=n path=275C0AC3A922"},
        {"plain path with punctuation stays",
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/c", nullptr, "/c/a-b_c.d~e=f", "foo", nullptr, "n"},
         "type=QDO_EVENT_EXT_X component=foo colmnt=/c nodeid=n path=/c/a-b_c.d~e=f"},
        {"other values stand unchanged",
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/c d", "a='b'", nullptr, "RETENTION MANAGER", nullptr, "n"},
         "type=QDO_EVENT_EXT_X component=RETENTION MANAGER colmnt=/c d nodeid=n a='b'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(message_of(c.event), c.want) << c.name;
}

// However long the values are, the text holds each whole: a cut path would name another document.
TEST(AuditEventText, NothingIsCut)
{
    // The items every event below shares; each check appends to it.
    const std::string head = "type=QDO_EVENT_EXT_X component=f colmnt=/c nodeid=n";
    // 20000 bytes of list, expected in full after the blank.
    const std::string long_list(20000, 'L');
    qdo_log_event event = {"QDO_EVENT_EXT_X", nullptr, nullptr, "/c", long_list.c_str(), nullptr, "f", nullptr, "n"};
    EXPECT_EQ(message_of(event), head + " " + long_list);

    // 3 + 4092 = 4095 bytes, all plain, so the path stands as it is.
    const std::string plain_path = "/c/" + std::string(4092, 'p');
    event = {"QDO_EVENT_EXT_X", nullptr, nullptr, "/c", nullptr, plain_path.c_str(), "f", "1", "n"};
    EXPECT_EQ(message_of(event), head + " path=" + plain_path + " rc=1");

    // A path in hex doubles in length.
    const std::string blank_path = "/c/" + std::string(4091, 'p') + " ";
    event = {"QDO_EVENT_EXT_X", nullptr, nullptr, "/c", nullptr, blank_path.c_str(), "f", "1", "n"};
    // Two digits per byte: the first three bytes, then one pair for each of the 4091 p's, and the
    // blank last.
    std::string hex = "2F632F";
    for (int i = 0; i < 4091; i++)
        hex += "70";
    EXPECT_EQ(message_of(event), head + " path=" + hex + "20 rc=1");
}

TEST(AuditEventText, RawLogPath)
{
    // The raw log lies at "/" + mount + "/utility/raw_logs/" + node + ".rawlog". An absolute mount
    // therefore gives the leading double slash, and an empty node leaves just ".rawlog".
    EXPECT_EQ(build_collection_raw_log("/archive/alpha", "nodeA"), "//archive/alpha/utility/raw_logs/nodeA.rawlog");
    EXPECT_EQ(build_collection_raw_log("/archive/alpha", ""), "//archive/alpha/utility/raw_logs/.rawlog");
    // A 4081-byte mount still yields its whole path, with nothing cut.
    const std::string deep = "/" + std::string(4080, 'm');
    EXPECT_EQ(build_collection_raw_log(deep.c_str(), "nodeA"), "/" + deep + "/utility/raw_logs/nodeA.rawlog");
}

} // namespace
