// The list of collection mounts read from list_groups, run inside the sandbox against its stand-in.
#include "collection_mnt_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The collections file that list_groups reads; each case rewrites or removes it.
const char kCollectionsFile[] = "/vemk_utility/config/collections.middleware.xml";

// Builds one collection element per mount, all with the same name and regime, so only the mount
// attribute varies.
std::string collections_xml(const std::vector<std::string> &mounts)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<collections>\n";
    for (const std::string &m : mounts)
        xml += "  <collection name=\"x\" mount=\"" + m + "\" regime=\"1\"/>\n";
    return xml + "</collections>\n";
}

// remove_tool defaults to false. The row that sets it comes last, since the tool is not put back.
struct Case {
    const char *name;
    const char *file; // collections file; NULL: none
    int want_rc;
    std::vector<std::string> want;
    bool remove_tool = false; // list_groups missing
};

TEST(CollectionMntList, ReadsListGroups)
{
    // 18 + 1500 = 1518 bytes, read back as two entries: the first 1023 bytes and the other 495.
    const std::string long_mount = "/vemk_collections/" + std::string(1500, 'm');
    const std::string three = collections_xml({"/vemk_collections/c1", "/vemk_collections/c2", "/c 3"});
    const std::string none = collections_xml({});
    const std::string one_long = collections_xml({long_mount});
    const Case cases[] = {
        {"three mounts in list order", three.c_str(), 0, {"/vemk_collections/c1", "/vemk_collections/c2", "/c 3"}},
        {"no collections", none.c_str(), 0, {}},
        {"a line longer than 1023 bytes gives two entries", one_long.c_str(), 0,
         {long_mount.substr(0, 1023), long_mount.substr(1023)}},
        {"list_groups fails on an unusable file", "<collections>", -1, {}},
        {"list_groups fails without a file", nullptr, -1, {}},
        {"list_groups missing", three.c_str(), -1, {}, true},
    };
    for (const Case &c : cases) {
        unlink(kCollectionsFile);
        if (c.file != nullptr)
            std::ofstream(kCollectionsFile) << c.file;
        if (c.remove_tool) {
            ASSERT_EQ(unlink("/opt/osprel/vemk/bin/list_groups"), 0);
        }
        char *mounts[COLLECTION_MNT_LIST_MAX];
        // Seeded with 12345 so that the failing rows can show that count is left untouched.
        unsigned int count = 12345;
        ASSERT_EQ(getCollectionMntList(mounts, &count), c.want_rc) << c.name;
        if (c.want_rc != 0) {
            EXPECT_EQ(count, 12345u) << c.name;
            continue;
        }
        // Copied into strings before freeCollectionMntList releases the entries; only successful
        // calls free anything here.
        std::vector<std::string> got(mounts, mounts + count);
        EXPECT_EQ(got, c.want) << c.name;
        freeCollectionMntList(mounts, count);
    }
}

} // namespace
