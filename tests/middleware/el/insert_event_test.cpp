// insertEvent inside the sandbox: the record lands in the collection's raw log for the node, the real
// audit-parsing library reads its text back whole, and a failing audit library, or a record it cannot hold,
// gives -1 and writes nothing.
#include "qdo_log_event.h"
#include "raw_log_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Case {
    const char *name;
    const char *fault; // fault injection of the audit library stand-in (set to "1"), or NULL
    qdo_log_event event;
    int want_rc;
    const char *raw_log;
    std::vector<std::string> want_texts; // the raw log's texts after the call
};

TEST(InsertEvent, RecordsReadBack)
{
    // The longest document name a file system takes, in hex since it holds a blank: 8190 characters.
    const std::string longest_path = "/vemk_collections/c1/" + std::string(4073, 'd') + " ";
    std::string longest_hex = "2F76656D6B5F636F6C6C656374696F6E732F63312F";
    for (int i = 0; i < 4073; i++)
        longest_hex += "64";
    longest_hex += "20";
    const std::string too_long_list(65536, 'L');
    // The stand-in refuses the Nth record of the process: the first case is the first record.
    const Case cases[] = {
        {"record refused",
         "VEMK_AUDIT_FAIL_RECORD",
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/vemk_collections/c1", nullptr, nullptr, "comp", nullptr, "nodeC"},
         -1,
         "//vemk_collections/c1/utility/raw_logs/nodeC.rawlog",
         {}},
        {"every field",
         nullptr,
         {"QDO_EVENT_EXT_ALL", "11", "12", "/vemk_collections/c1", "k=v z=2", "/vemk_collections/c1/d 1.pdf", "comp",
          "-7", "nodeA"},
         0,
         "//vemk_collections/c1/utility/raw_logs/nodeA.rawlog",
         {"type=QDO_EVENT_EXT_ALL component=comp colmnt=/vemk_collections/c1 nodeid=nodeA "
          "path=2F76656D6B5F636F6C6C656374696F6E732F63312F6420312E706466 uid=11 gid=12 rc=-7 k=v z=2"}},
        {"empty node id",
         nullptr,
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/vemk_collections/c1", nullptr, nullptr, "comp", nullptr, ""},
         0,
         "//vemk_collections/c1/utility/raw_logs/.rawlog",
         {"type=QDO_EVENT_EXT_X component=comp colmnt=/vemk_collections/c1 nodeid="}},
        {"audit channel cannot be opened",
         "VEMK_AUDIT_FAIL_OPEN",
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/vemk_collections/c1", nullptr, nullptr, "comp", nullptr, "nodeB"},
         -1,
         "//vemk_collections/c1/utility/raw_logs/nodeB.rawlog",
         {}},
        {"longest document name, whole",
         nullptr,
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/vemk_collections/c1", nullptr, longest_path.c_str(), "comp", nullptr,
          "nodeD"},
         0,
         "//vemk_collections/c1/utility/raw_logs/nodeD.rawlog",
         {"type=QDO_EVENT_EXT_X component=comp colmnt=/vemk_collections/c1 nodeid=nodeD path=" + longest_hex}},
        {"more than a record holds: refused whole, never cut",
         nullptr,
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/vemk_collections/c1", too_long_list.c_str(), nullptr, "comp", nullptr,
          "nodeE"},
         -1,
         "//vemk_collections/c1/utility/raw_logs/nodeE.rawlog",
         {}},
        {"no raw-log directory",
         nullptr,
         {"QDO_EVENT_EXT_X", nullptr, nullptr, "/vemk_collections/none", nullptr, nullptr, "comp", nullptr, "nodeA"},
         -1,
         "//vemk_collections/none/utility/raw_logs/nodeA.rawlog",
         {}},
    };
    for (const Case &c : cases) {
        if (c.fault != nullptr)
            setenv(c.fault, "1", 1);
        EXPECT_EQ(insertEvent(&c.event), c.want_rc) << c.name;
        if (c.fault != nullptr)
            unsetenv(c.fault);
        EXPECT_EQ(user_texts(c.raw_log), c.want_texts) << c.name;
    }
}

} // namespace
