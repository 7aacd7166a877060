// trailmaker's wait for the rotated raw log, run in this process on a clock the test moves: when the audit
// tool never rotates the live log, the run looks for the rotated log once a second for a minute, then gives
// up without opening any output; a rotated log that appears during that minute is taken at the next look.
#include "mw_logging.h"
#include "trailmaker.h"
#include "trailmaker_env.h"

#include <cstdlib>
#include <cstring>
#include <functional>

// The program's globals, which the library expects its program to define.
char *progname = const_cast<char *>("/opt/osprel/vemk/bin/trailmaker");
char uniquenodeid[NODE_ID_SIZE] = "node1";

namespace {

using namespace tm_env;

// The test's clock: every pause is recorded and passes at once; `at_pause` runs at each one.
std::vector<unsigned> pauses;
std::function<void()> at_pause;
void test_pause(unsigned seconds)
{
    pauses.push_back(seconds);
    if (at_pause)
        at_pause();
}

class TrailmakerRotation : public testing::Test {
  protected:
    void SetUp() override
    {
        configure(kC1, Settings());
        ASSERT_EQ(initLogger(kC1.c_str()), 0);
        pauses.clear();
        at_pause = nullptr;
        setRotationPause(test_pause);
    }
    void TearDown() override
    {
        setRotationPause(nullptr);
        mw_close_logs();
    }
};

TEST_F(TrailmakerRotation, NoRotatedLogWithinAMinute)
{
    // The audit tool stand-in is run from PATH as the program runs it, and leaves the live log alone.
    ASSERT_EQ(setenv("VEMK_AUDITCTL_FAULT", "skip", 1), 0);
    const size_t before = read_file(msg_log(kC1)).size();
    std::string mount = kC1, clog = "/tmp/clog", dlog = "/tmp/clog_sync", alog = kC1 + "/audit/audit.log";
    EXPECT_EQ(qdo_main_ops(mount.data(), clog.data(), dlog.data(), alog.data(), nullptr, nullptr, 0), -1);
    unsetenv("VEMK_AUDITCTL_FAULT");
    EXPECT_EQ(pauses, std::vector<unsigned>(60, 1u)) << "sixty looks, a second apart";
    const std::string messages = messages_since(kC1, before);
    EXPECT_EQ(message_count(messages, "7013E", "Timed out while waiting to rotate raw audit log '" + rotated_log(kC1) + "'"),
              1u)
        << messages;
    EXPECT_EQ(message_count(messages, "7014E", "Unable to rotate logs."), 1u);
    EXPECT_FALSE(exists(clog));
    EXPECT_FALSE(exists(dlog));
    EXPECT_FALSE(exists(kC1 + "/audit"));
}

TEST_F(TrailmakerRotation, ARotatedLogThatAppearsWithinTheMinuteIsTaken)
{
    const std::string rotated = rotated_log(kC1);
    at_pause = [&] {
        if (pauses.size() == 59)
            write_file(rotated, tm_env::rotated(""));
    };
    EXPECT_EQ(wait_for_rotation(rotated.c_str()), 0);
    EXPECT_EQ(pauses.size(), 59u) << "taken at the last look";
    std::remove(rotated.c_str());
}

} // namespace
