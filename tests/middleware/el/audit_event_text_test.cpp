// The text of an audit event and its raw-log path, byte for byte.
#include "qdo_log_event.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char *name;
    qdo_log_event event;
    std::string want;
};

std::string message_of(const qdo_log_event &event)
{
    char text[AUDIT_EVENT_TEXT_SIZE];
    build_audit_event_message(&event, text);
    return text;
}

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

TEST(AuditEventText, CutAt4055Characters)
{
    const std::string long_list(5000, 'L');
    qdo_log_event event = {"QDO_EVENT_EXT_X", nullptr, nullptr, "/c", long_list.c_str(), nullptr, "f", nullptr, "n"};
    const std::string head = "type=QDO_EVENT_EXT_X component=f colmnt=/c nodeid=n ";
    EXPECT_EQ(message_of(event), head + long_list.substr(0, 4055 - head.size()));

    // A path in hex doubles in length and is cut the same way.
    const std::string blank_path = std::string(3000, 'p') + " ";
    event = {"QDO_EVENT_EXT_X", nullptr, nullptr, "/c", nullptr, blank_path.c_str(), "f", "1", "n"};
    std::string text = message_of(event);
    EXPECT_EQ(text.size(), 4055u);
    EXPECT_EQ(text.substr(text.size() - 4), "7070");
}

TEST(AuditEventText, RawLogPath)
{
    char path[AUDIT_EVENT_TEXT_SIZE];
    build_collection_raw_log("/archive/alpha", "nodeA", path);
    EXPECT_STREQ(path, "//archive/alpha/utility/raw_logs/nodeA.rawlog");
    build_collection_raw_log("/archive/alpha", "", path);
    EXPECT_STREQ(path, "//archive/alpha/utility/raw_logs/.rawlog");
}

} // namespace
