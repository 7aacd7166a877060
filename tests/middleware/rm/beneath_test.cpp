// The services that change a document, its checksum and ingestion marks included, act only on a regular file
// reached beneath the collection mount without a symbolic link anywhere on its path: a linked directory, a
// path leaving the mount and a path outside it are refused, and the file they would have reached stays as it
// was.
#include "retention.h"
#include "retention_int.h"
#include "retention_int_xattr.h"
#include "rm_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

using namespace rmtest;

namespace {

struct Snapshot {
    DornState state;
    std::string holds, event, epoch, service_class, md5, retained, reapply, ingest;
    int mode = 0;
};

Snapshot snapshot(const std::string &doc)
{
    Snapshot s;
    s.state = dorn_state(doc);
    s.holds = xattr_hex(doc, XATTR_RM_HOLDPOOL);
    s.event = xattr_hex(doc, XATTR_RM_EVENT_DURATION);
    s.epoch = xattr_hex(doc, XATTR_RM_TM_EPOCH);
    s.service_class = xattr_hex(doc, XATTR_RM_MNGCLASS);
    s.md5 = xattr_hex(doc, XATTR_RM_MD5SUM);
    s.retained = xattr_hex(doc, XATTR_RM_RETAINED);
    s.reapply = xattr_hex(doc, XATTR_RM_REAPPLY);
    s.ingest = xattr_hex(doc, XATTR_RM_INGESTERROR);
    struct stat st;
    s.mode = stat(doc.c_str(), &st) == 0 ? static_cast<int>(st.st_mode) : -1;
    return s;
}

void expect_same(const Snapshot &a, const Snapshot &b, const std::string &what)
{
    EXPECT_EQ(a.state.immutable, b.state.immutable) << what;
    EXPECT_EQ(a.state.indefinite, b.state.indefinite) << what;
    EXPECT_EQ(a.state.expiration, b.state.expiration) << what;
    EXPECT_EQ(a.holds, b.holds) << what;
    EXPECT_EQ(a.event, b.event) << what;
    EXPECT_EQ(a.epoch, b.epoch) << what;
    EXPECT_EQ(a.service_class, b.service_class) << what;
    EXPECT_EQ(a.md5, b.md5) << what;
    EXPECT_EQ(a.retained, b.retained) << what;
    EXPECT_EQ(a.reapply, b.reapply) << what;
    EXPECT_EQ(a.ingest, b.ingest) << what;
    EXPECT_EQ(a.mode, b.mode) << what;
}

} // namespace

TEST(Beneath, ChangesFollowNoLinkAndStayInTheMount)
{
    std::ofstream(std::string(kMount) + "/" MGTCLASS_FILE)
        << "classname;time_based_retention;event_based_retention;event_based_flag;\ngold;100;50;1\n";
    std::string real = test_dir("beneath_real");
    std::string victim = make_doc(real, "doc");
    ASSERT_EQ(addHold(kMount, victim.c_str(), "kept"), 0); // something for removeHold and the trigger
    ASSERT_EQ(setEventRetention(kMount, victim.c_str(), 60), 0);
    ASSERT_EQ(setReapply(kMount, const_cast<char *>(victim.c_str())), 0); // something for removeReapply
    std::string linked = std::string(kMount) + "/beneath_link";
    unlink(linked.c_str());
    ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
    std::string other_mount = "/vemk_collections/c2";

    const std::vector<std::string> paths = {
        linked + "/doc",                                    // a linked directory on the path
        std::string(kMount) + "/beneath_real/../beneath_link/doc", // the same through ".."
        std::string(kMount) + "/../c1/beneath_real/doc",    // leaving the mount and coming back
        "/vemk_collections/c1x/doc",                        // a sibling whose name starts like the mount
    };
    char gold[] = "gold";
    const std::vector<std::pair<const char *, std::function<int(const char *)>>> ops = {
        {"commit", [](const char *p) { return commit(kMount, p); }},
        {"time", [](const char *p) { return setTimeBasedRetention(kMount, p, 100, 0); }},
        {"event", [](const char *p) { return setEventRetention(kMount, p, 90); }},
        {"trigger", [](const char *p) { return triggerEvent(kMount, p); }},
        {"hold", [](const char *p) { return addHold(kMount, p, "other"); }},
        {"release", [](const char *p) { return removeHold(kMount, p, "kept"); }},
        {"class", [&](const char *p) { return setManagementClass(kMount, p, gold); }},
        {"checksum", [](const char *p) { return setMd5sum(kMount, const_cast<char *>(p)); }},
        {"retained", [](const char *p) { return setRetained(kMount, const_cast<char *>(p)); }},
        {"reapply", [](const char *p) { return setReapply(kMount, const_cast<char *>(p)); }},
        {"reapply done", [](const char *p) { return removeReapply(kMount, const_cast<char *>(p)); }},
        {"ingest status", [](const char *p) { return setIngestError(kMount, const_cast<char *>(p), -1); }},
    };
    Snapshot before = snapshot(victim);
    size_t events_before = events_of(victim).size();
    for (const std::string &path : paths) {
        for (const auto &op : ops) {
            Messages messages;
            EXPECT_EQ(op.second(path.c_str()), -1) << op.first << " " << path;
            EXPECT_NE(messages.text().find("Unable to open file"), std::string::npos) << op.first << " " << path;
            expect_same(before, snapshot(victim), std::string(op.first) + " " + path);
            EXPECT_TRUE(events_of(path).empty()) << op.first << " " << path;
        }
    }
    EXPECT_EQ(events_of(victim).size(), events_before);
    // The document itself, by its own path, is still changed as ever.
    EXPECT_EQ(addHold(kMount, victim.c_str(), "other"), 0);
    unlink(linked.c_str());
}
