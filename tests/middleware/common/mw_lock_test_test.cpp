// The non-blocking lock tests on a dornfs collection: the lock file and its directory, exclusion between
// processes and the hand-over to a waiting get_lock, and the failures with their messages.
#include "mw_lock_ctl.h"
#include "mw_logging.h"
#include "task_syscall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The message log the suite writes to; Logs reads it from the offset taken at the last mark(), so
// each check sees only what the call under test logged.
const char kMsgLog[] = "/tmp/lock_test_log.txt";
const char kTrcLog[] = "/tmp/lock_test_trace.txt";
// SetUp deletes this tree before every test, so every lock file and directory starts missing and
// has to be made again.
const std::string kLocks = "/vemk_collections/c1/locks-test";

// What the logs received since the last mark().
struct Logs {
    // Byte offsets where the message and trace logs ended at the last mark(); while they are 0,
    // the whole file counts as new.
    long msg_at = 0, trc_at = 0;
    // A log that does not exist yet counts as size 0, so a mark() taken before the first write
    // leaves the later tail reading from the start.
    static long size_of(const char *path)
    {
        struct stat st;
        return stat(path, &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }
    static std::string tail(const char *path, long at)
    {
        std::ifstream in(path);
        in.seekg(at);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void mark()
    {
        msg_at = size_of(kMsgLog);
        trc_at = size_of(kTrcLog);
    }
    std::string messages() const { return tail(kMsgLog, msg_at); }
    std::string traces() const { return tail(kTrcLog, trc_at); }
};

// Message ids ("9030E") in a message log text, in order.
std::vector<std::string> message_ids(const std::string &all)
{
    std::vector<std::string> ids;
    // Each id is the digits after "KWZID" plus the one character that follows them, since the
    // length end - at - 4 is the digit count plus one: "KWZID9030E: ..." gives "9030E".
    for (size_t at = all.find("KWZID"); at != std::string::npos; at = all.find("KWZID", at + 1))
        ids.push_back(all.substr(at + 5, all.find_first_not_of("0123456789", at + 5) - at - 4));
    return ids;
}

mode_t mode_of(const std::string &path)
{
    struct stat st;
    // Only the permission, setuid, setgid and sticky bits are kept; a path that cannot be stat'ed
    // gives 0, which never equals 0600 or 0700.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class LockTest : public ::testing::Test {
protected:
    // The logs are opened once for the whole suite; the trace level DEBUG_MAX is what lets the
    // mkdir command trace reach the trace log.
    static void SetUpTestSuite() { mw_open_logs("RM", "lock_test", kMsgLog, kTrcLog, "INFO", "DEBUG_MAX"); }
    void SetUp() override
    {
        std::filesystem::remove_all(kLocks);
    }
    Logs logs_;
};

struct FileCase {
    const char *name;
    std::string path;        // lock file
    std::string made;        // directory that must exist afterwards ("" for none)
    // Expected mode of the directory once it has been made with umask 077 in force.
    mode_t made_mode;        // its mode under umask 077
    bool mkdir_traced;
};

TEST_F(LockTest, LockFileAndItsDirectory)
{
    // A directory name with a quote, blanks and a command substitution; the check at the end of
    // the test requires that /tmp/x was not created while the lock file was made.
    const std::string odd = kLocks + "/a\"b $(touch /tmp/x)";
    const FileCase cases[] = {
        {"missing directories made", kLocks + "/x/y/lock", kLocks + "/x/y", 0700, true},
        {"quotes, blanks and shell syntax made literally", odd + "/lock", odd, 0700, true},
        {"name without a slash", "lock", "", 0, false},
    };
    // The slash-less case "lock" is made relative to the working directory, so the test runs
    // inside kLocks and leaves it again at the end.
    mkdir(kLocks.c_str(), 0777);
    ASSERT_EQ(chdir(kLocks.c_str()), 0);
    // With umask 077 set, the test checks the modes the lock code leaves: 0600 for the file and
    // 0700 for made directories. The old mask is restored after the loop.
    mode_t old_mask = umask(077);
    for (const FileCase &c : cases) {
        logs_.mark();
        // -2 is never a valid result, so a call that leaves fd unset fails the EXPECT_GE below.
        int fd = -2;
        EXPECT_EQ(test_and_get_lockfile(c.path.c_str(), &fd), 0) << c.name;
        EXPECT_GE(fd, 0) << c.name;
        EXPECT_EQ(mode_of(c.path), 0600u) << c.name;
        if (!c.made.empty()) {
            EXPECT_EQ(mode_of(c.made), c.made_mode) << c.name;
        }
        std::string trace = logs_.traces();
        // For "x/y" the trace must contain mkdir -p "<kLocks>/x/y/". For a name without a
        // directory, the bare "Execute mkdir" must not appear at all.
        std::string want = c.mkdir_traced ? "Execute mkdir command: mkdir -p \"" + c.made + "/\"" : "Execute mkdir";
        EXPECT_EQ(trace.find(want) != std::string::npos, c.mkdir_traced) << c.name << "\n" << trace;
        close(fd);
    }
    umask(old_mask);
    EXPECT_NE(access("/tmp/x", F_OK), 0);
    // Leave kLocks before the next SetUp removes it.
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(LockTest, Failures)
{
    struct {
        const char *name;
        const char *path;
        bool mkdir_traced;
    } cases[] = {
        {"only slash first: no mkdir, a directory cannot be a lock file", "/tmp", false},
        {"directory that cannot be made", "/proc/none/lock", true},
    };
    for (const auto &c : cases) {
        logs_.mark();
        // fd starts as a plausible descriptor, so the check below shows that a failure overwrites
        // it with -1.
        int fd = 5;
        EXPECT_EQ(test_and_get_lockfile(c.path, &fd), -1) << c.name;
        EXPECT_EQ(fd, -1) << c.name;
        // Each failure logs exactly 9030E followed by 9005E, and no other message id.
        EXPECT_EQ(message_ids(logs_.messages()), (std::vector<std::string>{"9030E", "9005E"})) << c.name;
        EXPECT_NE(logs_.messages().find(std::string("Unable to initialize lockfile '") + c.path + "'"),
                  std::string::npos);
        // "/tmp" has only a leading slash, so no directory is made and nothing is traced.
        // "/proc/none" cannot be created, so the mkdir attempt is traced before the failure.
        EXPECT_EQ(logs_.traces().find("Execute mkdir command") != std::string::npos, c.mkdir_traced) << c.name;
    }
    // A descriptor that cannot be locked: 9020.
    logs_.mark();
    // An invalid descriptor yields only 9020E, with no lockfile messages.
    EXPECT_EQ(test_and_get_lock(-1), -1);
    EXPECT_EQ(message_ids(logs_.messages()), (std::vector<std::string>{"9020E"}));
}

TEST_F(LockTest, OneProcessTwice)
{
    const std::string path = kLocks + "/twice";
    int fd1 = -1, fd2 = -1;
    // POSIX record locks belong to the process, so a second lock on the same file from the same
    // process succeeds, but on a new descriptor.
    EXPECT_EQ(test_and_get_lockfile(path.c_str(), &fd1), 0);
    EXPECT_EQ(test_and_get_lockfile(path.c_str(), &fd2), 0);
    EXPECT_GE(fd2, 0);
    EXPECT_NE(fd1, fd2);
    close(fd1);
    close(fd2);
}

// A second process finds the lock held (1) and gets a descriptor on which get_lock waits until the holder
// releases the lock or dies.
TEST_F(LockTest, SecondProcessWaitsForHolder)
{
    const std::string path = kLocks + "/held";
    // In the first round the holder releases the lock when told to; in the second it is killed,
    // and its death has to free the lock just the same.
    for (bool holder_dies : {false, true}) {
        // ready carries the child's 'y' or 'n' for whether it got the lock; go carries the
        // parent's word to release it.
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        pid_t holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            int fd = -1;
            char c = test_and_get_lockfile(path.c_str(), &fd) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            (void)!read(go[0], &c, 1); // the parent's word: release
            release_lock(fd);
            // After releasing, the child stays alive, so in the first round the waiter can only
            // have woken from release_lock and not from the child's exit.
            pause();
            _exit(0);
        }
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, 'y');

        int fd = -1;
        // While the child holds the lock, the parent gets 1 together with a usable descriptor, and
        // test_and_get_lock on that descriptor reports 1 too.
        EXPECT_EQ(test_and_get_lockfile(path.c_str(), &fd), 1) << holder_dies;
        ASSERT_GE(fd, 0);
        EXPECT_EQ(test_and_get_lock(fd), 1);
        // -2 means get_lock has not returned yet.
        std::atomic<int> got(-2);
        std::atomic<pid_t> waiter_tid(0);
        std::thread waiter([&] {
            waiter_tid = gettid();
            got = get_lock(fd);
        });
        // The waiter's task id must be known before its /proc task directory can be named.
        while (waiter_tid == 0)
            std::this_thread::yield();
        // sleeps_in gets the waiter's task directory, SYS_fcntl, and a predicate that turns true
        // once get_lock has returned.
        EXPECT_TRUE(sleeps_in("/proc/self/task/" + std::to_string(waiter_tid), SYS_fcntl, [&] { return got != -2; }))
            << "get_lock does not wait in the lock";
        // Still -2 here means get_lock had not returned while the child held the lock.
        EXPECT_EQ(got, -2) << "get_lock returned while the lock was held";
        if (holder_dies)
            kill(holder, SIGKILL);
        else
            (void)!write(go[1], "r", 1);
        // join returns only after get_lock comes back, once the lock has been released or the
        // holder has died, and then it must report 0.
        waiter.join();
        EXPECT_EQ(got, 0) << holder_dies;
        // A second kill ends the paused child in the first round as well; waitpid reaps it so no
        // zombie remains.
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        // Closing fd also drops the parent's lock before the next round takes it again.
        for (int p : {ready[0], ready[1], go[0], go[1], fd})
            close(p);
    }
}

} // namespace
