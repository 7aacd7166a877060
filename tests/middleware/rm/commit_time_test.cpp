// Commit and time-based retention on a dornfs collection: the file system's state, the attributes and the
// audit events, and what the file system then refuses.
#include "retention.h"
#include "retention_int.h"
#include "retention_int_xattr.h"
#include "rm_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace rmtest;

namespace {

using Events = std::vector<std::string>;

const char kAttempt[] = "QDO_EVENT_EXT_TIME_RETENTION_ATTEMPT";
const char kConfirm[] = "QDO_EVENT_EXT_TIME_RETENTION_CONFIM";
const char kFailed[] = "QDO_EVENT_EXT_TIME_RETENTION_FAILED";

} // namespace

TEST(Commit, MakesImmutableOnce)
{
    std::string dir = test_dir("commit");
    std::string doc = make_doc(dir, "doc", 0644);
    EXPECT_EQ(commit(kMount, doc.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(doc.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(dorn_state(doc).immutable, 1);
    EXPECT_EQ(events_of(doc), (Events{"QDO_EVENT_EXT_COMMIT_DOCUMENT_ATTEMPT", "QDO_EVENT_EXT_COMMIT_DOCUMENT_CONFIRM"}));
    EXPECT_EQ(commit(kMount, doc.c_str()), 0);
    EXPECT_EQ(events_of(doc).size(), 2u);
    int is_immutable = 0;
    EXPECT_EQ(isCommitted(doc.c_str(), &is_immutable), 0);
    EXPECT_EQ(is_immutable, 1);

    // The file system keeps it: no writing, and no deletion before its expiration.
    EXPECT_EQ(open(doc.c_str(), O_WRONLY), -1);
    EXPECT_EQ(setTimeBasedRetention(kMount, doc.c_str(), 3600, 0), 0);
    EXPECT_EQ(unlink(doc.c_str()), -1);
    EXPECT_EQ(errno, EPERM);
    // Once the expiration has passed, it may go.
    std::string expired = make_doc(dir, "expired", 0644);
    ASSERT_EQ(commit(kMount, expired.c_str()), 0);
    EXPECT_EQ(setTimeBasedRetention(kMount, expired.c_str(), 1, 1000), 0);
    EXPECT_EQ(dorn_state(expired).expiration, 1001);
    EXPECT_EQ(unlink(expired.c_str()), 0);

    // Not a regular file, or a symbolic link at the document: refused before anything changes.
    std::string target = make_doc(dir, "target", 0644);
    std::string link = dir + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(commit(kMount, link.c_str()), -1);
    EXPECT_EQ(commit(kMount, dir.c_str()), -1);
    EXPECT_EQ(dorn_state(target).immutable, 0);
    EXPECT_TRUE(events_of(link).empty());
}

TEST(TimeBasedRetention, ForeverAndIdentical)
{
    std::string doc = make_doc(test_dir("time_forever"), "doc");
    time_t before = time(nullptr);
    Messages forever;
    EXPECT_EQ(setTimeBasedRetention(kMount, doc.c_str(), -1, 0), 0);
    EXPECT_TRUE(forever.ids().empty()); // forever is not out of range
    EXPECT_EQ(dorn_state(doc).expiration, RM_TIME_MAX);
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_TM_DURATION), "0x00000001ffffffffffffffff");
    time_t start = 0, duration = 0;
    EXPECT_EQ(getTimeBasedRetentionXattrs(doc.c_str(), &duration, &start), 0);
    EXPECT_EQ(duration, -1);
    EXPECT_GE(start, before);
    EXPECT_EQ(events_of(doc), (Events{kAttempt, kConfirm}));

    // The same duration with another start is the same request: the stored start wins.
    EXPECT_EQ(setTimeBasedRetention(kMount, doc.c_str(), -1, 12345), 0);
    EXPECT_EQ(events_of(doc).size(), 2u);
    Messages messages;
    EXPECT_EQ(setTimeBasedRetention(kMount, doc.c_str(), -2, 0), -1);
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"2606E"}));
    EXPECT_EQ(events_of(doc).size(), 2u);
}

TEST(TimeBasedRetention, Shortening)
{
    std::string dir = test_dir("time_shorter");
    const time_t start = 2000000000;
    const struct {
        const char *name;
        int normal_ingestion;
        time_t first, second;
        int want_rc;
        Events want_events;
        time_t want_expiration, want_duration;
        std::vector<std::string> want_messages;
    } cases[] = {
        {"later", 0, 100, 200, 0, {kAttempt, kConfirm, kAttempt, kConfirm}, start + 200, 200, {}},
        {"earlier_normal_ingestion", 1, 200, 100, 0, {kAttempt, kConfirm}, start + 200, 200, {}},
        {"earlier", 0, 200, 100, 0, {kAttempt, kConfirm, kAttempt, kFailed}, start + 200, 200, {"2607E"}},
        {"out_of_range", 0, 100, RM_TIME_MAX - 10, 0, {kAttempt, kConfirm, kAttempt, kConfirm}, RM_TIME_MAX,
         RM_TIME_MAX - 10, {"2000W"}},
    };
    for (const auto &c : cases) {
        std::string doc = make_doc(dir, c.name);
        ASSERT_EQ(setTimeBasedRetention(kMount, doc.c_str(), c.first, start), 0) << c.name;
        b_is_normal_ingestion = c.normal_ingestion;
        Messages messages;
        EXPECT_EQ(setTimeBasedRetention(kMount, doc.c_str(), c.second, 0), c.want_rc) << c.name;
        b_is_normal_ingestion = 0;
        EXPECT_EQ(messages.ids(), c.want_messages) << c.name;
        EXPECT_EQ(events_of(doc), c.want_events) << c.name;
        EXPECT_EQ(dorn_state(doc).expiration, c.want_expiration) << c.name;
        time_t duration = 0, epoch = 0;
        EXPECT_EQ(getTimeBasedRetentionXattrs(doc.c_str(), &duration, &epoch), 0);
        EXPECT_EQ(duration, c.want_duration) << c.name;
        EXPECT_EQ(epoch, start) << c.name;
    }
}

TEST(TimeBasedRetention, MissingDurationIsCompleted)
{
    // An earlier request ended after setting the expiration and the start, before the duration.
    std::string doc = make_doc(test_dir("time_repair"), "doc");
    ASSERT_EQ(setTimeBasedRetention(kMount, doc.c_str(), 500, 2000000000), 0);
    ASSERT_EQ(removexattr(doc.c_str(), XATTR_RM_TM_DURATION), 0);
    EXPECT_EQ(setTimeBasedRetention(kMount, doc.c_str(), 500, 0), 0);
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_TM_DURATION), "0x0000000100000000000001f4");
}

TEST(TimeBasedRetention, InterruptedChangeIsCompleted)
{
    // A change of duration that ended after moving the expiration, before replacing the duration, is
    // completed by the same request, without events; a stored duration that already accounts for the
    // expiration (forever) is left as it is.
    std::string dir = test_dir("time_repair_change");
    const time_t start = 2000000000;
    const struct {
        const char *name;
        time_t first;
        time_t interrupted; // the expiration the interrupted change set (0: none)
        time_t second;
        time_t want_duration;
    } cases[] = {
        {"longer", 500, start + 800, 800, 800},
        {"forever", -1, 0, RM_TIME_MAX - 10, -1},
    };
    for (const auto &c : cases) {
        std::string doc = make_doc(dir, c.name);
        ASSERT_EQ(setTimeBasedRetention(kMount, doc.c_str(), c.first, start), 0) << c.name;
        if (c.interrupted != 0) {
            int fd = open(doc.c_str(), O_RDONLY);
            ASSERT_EQ(setExpirationTime(fd, c.interrupted), 0) << c.name;
            close(fd);
        }
        EXPECT_EQ(setTimeBasedRetention(kMount, doc.c_str(), c.second, 0), 0) << c.name;
        time_t duration = 0, epoch = 0;
        EXPECT_EQ(getTimeBasedRetentionXattrs(doc.c_str(), &duration, &epoch), 0);
        EXPECT_EQ(duration, c.want_duration) << c.name;
        EXPECT_EQ(epoch, start) << c.name;
        EXPECT_EQ(events_of(doc), (Events{kAttempt, kConfirm})) << c.name;
    }
}
