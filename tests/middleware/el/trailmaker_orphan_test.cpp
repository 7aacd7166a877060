// trailmaker killed alone (SIGKILL) while a program it started still writes the rotated log, and a new run
// started at once. Either the audit tool is still rotating the live raw log (a second rotation would move the
// live log over the first one's rotated log, which nobody converted), or the sanitiser is still rewriting the
// rotated log (the new run would convert the log that the sanitiser's result then replaces). The new run must wait
// for that program to end, and then converts the whole rotated log. Every event reaches the audit log once.
#include "trailmaker_env.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace tm_env;

namespace {

const std::string kAlog = kC1 + "/audit/orphan.log";
const std::string kHold = "/tmp/hold"; // the held stand-in's hold directory
constexpr int kEvents = 200;

std::string user_event(int serial)
{
    return "type=USER msg=audit(1700000000.000:" + std::to_string(serial) + "): pid=9 uid=0 auid=0 ses=1 msg='orphan=" +
           std::to_string(serial) + ": exe=\"/usr/bin/x\" hostname=? addr=? terminal=? res=success'\n";
}

void append_events(int first, int count)
{
    std::string records = exists(live_log(kC1)) ? "" : "### Audit Log Start ###\n";
    for (int i = first; i < first + count; i++)
        records += user_event(i);
    std::ofstream(live_log(kC1), std::ios::app | std::ios::binary) << records;
}

pid_t start_trailmaker()
{
    pid_t pid = fork();
    if (pid == 0) {
        execl(kTrailmaker.c_str(), kTrailmaker.c_str(), "-m", kC1.c_str(), "-a", kAlog.c_str(), "-c", "/tmp/clog",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// The runs of the held program that have begun (one pid line each).
size_t runs_begun() { return count(read_file(kHold + "/started"), "\n"); }

// The run said that it waits for the lock of the node's rotated log.
bool waits_for_the_rotation_lock()
{
    return message_count(read_file(msg_log(kC1)), "7018I",
                         "Waiting for the lock " + rotated_log(kC1) + ".lock: another run of " + rotated_log(kC1) +
                             ", or a program it started, holds it.") != 0;
}

int run_status(pid_t pid)
{
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return status;
}

void expect_each_event_once(int events)
{
    const std::string alog = read_file(kAlog);
    int wrong = 0;
    for (int i = 1; i <= events; i++) {
        const size_t n = count(alog, "\"orphan=" + std::to_string(i) + "\"");
        if (n != 1 && wrong++ < 5)
            ADD_FAILURE() << "event " << i << " is in the audit log " << n << " times";
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(count(alog, "\n"), static_cast<size_t>(events)) << "one audit line per event";
}

// The stand-in that a case stops half-way, by its hold switch.
struct Orphan {
    const char *name;
    const char *hold_variable;
};

void PrintTo(const Orphan &orphan, std::ostream *out) { *out << orphan.name; }

class TrailmakerOrphan : public ::testing::TestWithParam<Orphan> {};

TEST_P(TrailmakerOrphan, ANewRunWaitsForItAndConvertsTheWholeLog)
{
    // The orphaned audit tool becomes this process's child, so that the test knows when it has ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    configure(kC1, Settings());
    ASSERT_EQ(mkdir(kHold.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((kHold + "/release").c_str(), 0600), 0);
    ASSERT_EQ(setenv(GetParam().hold_variable, kHold.c_str(), 1), 0);
    // The sanitiser rewrites the rotated log (dropping nothing).
    ASSERT_EQ(setenv("VEMK_TRAIL_SCRUBBER_DROP", "no line holds this", 1), 0);
    append_events(1, kEvents);

    // The first run's audit tool stops with the raw log's lock held, before the rename, or its sanitiser stops
    // before it renames its result over the rotated log; then the run is killed.
    pid_t first = start_trailmaker();
    ASSERT_TRUE(wait_until([&] { return exists(kHold + "/holding") || exited(first); }));
    ASSERT_TRUE(exists(kHold + "/holding")) << "the first run ended before the hold: " << run_status(first);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    EXPECT_TRUE(WIFSIGNALED(run_status(first)));

    // The next run, at once, gets as far as it can while the orphan is stopped: it waits for it, or it has
    // started the same program of its own.
    pid_t next = start_trailmaker();
    EXPECT_TRUE(wait_until([&] { return runs_begun() > 1 || waits_for_the_rotation_lock() || exited(next); }));
    const int release = open((kHold + "/release").c_str(), O_RDWR | O_CLOEXEC); // lets the orphan go on
    ASSERT_GE(release, 0);
    const int status = run_status(next);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << read_file(msg_log(kC1));
    // The orphan, and anything else left, ends.
    while (wait(nullptr) > 0) {
    }
    close(release);

    // A later run finds only events that came after; nothing of it is held.
    append_events(kEvents + 1, kEvents);
    pid_t later = start_trailmaker();
    const int later_status = run_status(later);
    EXPECT_TRUE(WIFEXITED(later_status) && WEXITSTATUS(later_status) == 0) << later_status;
    expect_each_event_once(2 * kEvents);
}

INSTANTIATE_TEST_SUITE_P(, TrailmakerOrphan,
                         ::testing::Values(Orphan{"AuditTool", "VEMK_AUDITCTL_HOLD"},
                                           Orphan{"Sanitiser", "VEMK_TRAIL_SCRUBBER_HOLD"}),
                         [](const ::testing::TestParamInfo<Orphan> &info) { return std::string(info.param.name); });

} // namespace
