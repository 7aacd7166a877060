// trailmaker when the audit tool never rotates the live raw log: it waits its full minute for the rotated
// log, then gives up without opening any output. Kept apart because of that minute, so that it runs
// beside the other tests.
#include "trailmaker_env.h"

using namespace tm_env;

TEST(TrailmakerRotation, NoRotatedLogWithinAMinute)
{
    configure(kC1, Settings());
    const time_t start = time(nullptr);
    TmRun r = trailmaker({"-m", kC1, "-a", kC1 + "/audit/audit.log", "-c", "/tmp/clog"}, {"VEMK_AUDITCTL_FAULT=skip"});
    const time_t took = time(nullptr) - start;
    EXPECT_EQ(r.status, 255);
    EXPECT_GE(took, 59);
    EXPECT_LE(took, 90);
    EXPECT_EQ(message_count(r.messages, "7013E", "Timed out while waiting to rotate raw audit log '" + rotated_log(kC1) + "'"),
              1u)
        << r.messages;
    EXPECT_EQ(message_count(r.messages, "7014E", "Unable to rotate logs."), 1u);
    EXPECT_FALSE(exists("/tmp/clog"));
    EXPECT_FALSE(exists("/tmp/clog_sync"));
    EXPECT_FALSE(exists(kC1 + "/audit"));
}
