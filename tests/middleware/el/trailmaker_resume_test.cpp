// trailmaker's resume file and the lock of a raw log's conversion, as an operator meets them: two -r runs of one
// file, one of them stopped; a resume file that does not fit the log or the audit log; a damaged resume file and
// the README's way on; a lock file of another user; a raw log's directory without room for a checkpoint.
#include "resume_point.h"
#include "trailmaker_env.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

using namespace tm_env;

namespace {

const std::string kRaw = "/tmp/raw";
const std::string kResume = kRaw + ".resume";
const std::string kClog = "/tmp/clog";

std::string user_event(int serial, const std::string &text, long long sec = 1700000000)
{
    return "type=USER msg=audit(" + std::to_string(sec) + ".000:" + std::to_string(serial) +
           "): pid=9 uid=0 auid=0 ses=1 msg='" + text +
           ": exe=\"/usr/bin/x\" hostname=? addr=? terminal=? res=success'\n";
}

// A rotated log of user events "<tag>=1" to "<tag>=<count>", serials from 1, each text padded to `pad` bytes.
std::string user_log(const std::string &tag, int count, size_t pad = 0)
{
    std::string records;
    for (int i = 1; i <= count; i++)
        records += user_event(i, tag + "=" + std::to_string(i) + std::string(pad, 'p'));
    return rotated(records);
}

std::vector<std::string> run_args(const std::string &alog, const std::string &raw = kRaw)
{
    return {"-m", kC1, "-a", alog, "-c", kClog, "-r", raw};
}

// Starts trailmaker with args, its standard error into err_file.
pid_t start(const std::vector<std::string> &args, const std::string &err_file)
{
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        std::vector<std::string> copy = args;
        std::vector<char *> argv = {const_cast<char *>(kTrailmaker.c_str())};
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int exit_status(pid_t pid)
{
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// How often each "<tag>=<n>" text stands in the audit log, for n from 1 to count; the numbers not there once.
std::vector<int> not_once(const std::string &alog, const std::string &tag, int count)
{
    std::map<int, int> seen;
    const std::string lines = read_file(alog);
    const std::string key = "\"" + tag + "=";
    for (size_t at = lines.find(key); at != std::string::npos; at = lines.find(key, at + 1))
        seen[atoi(lines.c_str() + at + key.size())]++;
    std::vector<int> wrong;
    for (int i = 1; i <= count; i++) {
        if (seen[i] != 1)
            wrong.push_back(i);
    }
    return wrong;
}

class TrailmakerResume : public ::testing::Test {
protected:
    void SetUp() override
    {
        configure(kC1, Settings());
        mkdir((kC1 + "/audit").c_str(), 0750);
        unlink(kResume.c_str());
    }
};

// A -r run stopped part-way (in its sanitiser, after its first checkpoint) while a second -r run of the same
// file starts: the second waits for the first (and says so, naming the lock), the first goes on when continued,
// and the second then finds the file converted. Every line once.
TEST_F(TrailmakerResume, TwoRawRunsOfOneFileOneStoppedWriteEachLineOnce)
{
    constexpr int kEvents = 20000;
    write_file(kRaw, user_log("stop", kEvents, 300)); // over 6 MiB of audit lines: several checkpoints
    const std::string alog = kC1 + "/audit/stopped.log";
    const size_t scrubbed = count(read_file(getenv("VEMK_JOURNAL")), "trail_scrubber\t");
    // The first run's sanitiser sleeps a second after its call, long enough to stop the run while it waits.
    ASSERT_EQ(setenv("VEMK_TRAIL_SCRUBBER_SLEEP", "1", 1), 0);
    pid_t first = start(run_args(alog), "/tmp/first.err");
    unsetenv("VEMK_TRAIL_SCRUBBER_SLEEP");
    ASSERT_TRUE(wait_until(
        [&] { return count(read_file(getenv("VEMK_JOURNAL")), "trail_scrubber\t") > scrubbed || exited(first); }));
    ASSERT_EQ(kill(first, SIGSTOP), 0);
    if (exited(first)) {
        kill(first, SIGCONT);
        FAIL() << "the first run ended before it was stopped: " << exit_status(first);
    }

    const size_t messages_before = read_file(msg_log(kC1)).size();
    pid_t second = start(run_args(alog), "/tmp/second.err");
    const std::string wait_text =
        "Waiting for the lock " + kRaw + ".lock: another run of " + kRaw + ", or a program it started, holds it.";
    EXPECT_TRUE(wait_until([&] {
        return message_count(messages_since(kC1, messages_before), "7018I", wait_text) != 0 || exited(second);
    }));
    ASSERT_EQ(kill(first, SIGCONT), 0);
    EXPECT_EQ(exit_status(first), 0) << read_file("/tmp/first.err");
    EXPECT_EQ(exit_status(second), 0) << read_file("/tmp/second.err");
    const std::string messages = messages_since(kC1, messages_before);
    EXPECT_EQ(message_count(messages, "7018I", wait_text), 1u) << messages;
    EXPECT_EQ(count(read_file("/tmp/second.err"), "trailmaker: " + wait_text + "\n"), 1u);
    EXPECT_EQ(message_count(messages, "7020I", "Raw log " + kRaw + " has been converted already"), 1u) << messages;

    const std::vector<int> wrong = not_once(alog, "stop", kEvents);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " events not once, the first " << wrong.front();
    EXPECT_EQ(count(read_file(alog), "\n"), static_cast<size_t>(kEvents));
}

// A resume file that does not fit the log or the audit log it names: nothing is appended anywhere, and the
// message names the resume file and what does not fit.
TEST_F(TrailmakerResume, AResumeFileThatDoesNotFitWritesNothing)
{
    const std::string alog = kC1 + "/audit/fit.log";
    write_file(kRaw, user_log("mine", 3));
    // An audit log with a line of its own, so that it is there, append-only and not empty.
    write_file("/tmp/seed", user_log("seed", 1));
    TmRun seeded = trailmaker(run_args(alog, "/tmp/seed"));
    ASSERT_EQ(seeded.status, 0) << seeded.messages;
    const std::string before = read_file(alog);
    struct stat st;
    ASSERT_EQ(stat(alog.c_str(), &st), 0);
    const std::string block = "\"1\", \"a line of the block\"\n";

    struct Case {
        const char *name;
        std::function<void(resume_point *)> change;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"another log's events", [](resume_point *p) { p->serial = 902; p->sec = 1700000100; },
         "it records 2 events converted, the last serial 902 at second 1700000100, but event 2 of the raw log is "
         "serial 2 at second 1700000000"},
        {"more events than the log holds", [](resume_point *p) { p->events = 7; },
         "it records 7 events converted, but the raw log holds only 3"},
        {"a block beyond the audit log's end", [&](resume_point *p) { p->alog_at = st.st_size + 100; },
         "its last block begins at byte " + std::to_string(st.st_size + 100) + " of the audit log '" + alog +
             "', which holds only " + std::to_string(st.st_size) + " bytes"},
        {"a block for an audit log that is not there",
         [](resume_point *p) {
             p->alog_ino = 1;
             p->alog_path = "/tmp/gone.log";
         },
         "its last block went to the audit log '/tmp/gone.log' (device " + std::to_string(st.st_dev) +
             ", inode 1), which is not there"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resume_point point;
        point.events = 2;
        point.serial = 2;
        point.sec = 1700000000;
        point.alog_dev = st.st_dev;
        point.alog_ino = st.st_ino;
        point.alog_path = alog;
        point.alog_at = st.st_size;
        c.change(&point);
        ASSERT_EQ(resume_point_write(kRaw.c_str(), point, block.data(), block.size()), 0);
        TmRun r = trailmaker(run_args(alog));
        EXPECT_EQ(r.status, 255);
        const std::string text = "The resume file " + kResume + " cannot be used: " + c.problem + ". Nothing of " +
                                 kRaw + " is written; the README (\"A resume file that cannot be used\") gives the "
                                        "way on.";
        EXPECT_EQ(message_count(r.messages, "7017E", text), 1u) << r.messages;
        EXPECT_EQ(count(r.err, "trailmaker: " + text + "\n"), 1u) << r.err;
        EXPECT_EQ(message_count(r.messages, "7016E", "Error parsing raw log file " + kRaw + "."), 1u);
        EXPECT_EQ(read_file(alog), before);
    }
}

// A damaged resume file of the node's rotated log: each run fails, writes nothing and says what is wrong with
// the file. The README's way on (a resume file written by hand from the audit log's last line of this log)
// then writes every event once.
TEST_F(TrailmakerResume, ADamagedResumeFileIsNamedAndTheWayOnWritesNothingTwice)
{
    const std::string alog = kC1 + "/audit/damaged.log";
    const std::string resume = rotated_log(kC1) + ".resume";
    // The first run converts two events and is then given a damaged resume file for a log that grew by a third
    // event: as if it had been killed after its checkpoint of the first two.
    const std::string end_marker = "### Audit log closed";
    const std::string two = user_log("dmg", 2);
    write_file(live_log(kC1), two.substr(0, two.find(end_marker)));
    TmRun r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    ASSERT_EQ(r.status, 0) << r.messages;
    std::string log = read_file(rotated_log(kC1));
    log.insert(log.find(end_marker), user_event(3, "dmg=3"));
    write_file(rotated_log(kC1), log);
    const std::string good = read_file(resume);
    const std::string header = good.substr(0, good.find('\n') + 1);
    const struct {
        const char *name;
        std::string text;
        std::string problem;
    } cases[] = {
        {"empty", "", "it is empty"},
        {"cut in its header", good.substr(0, 40), "it has no header line (cut short, or not a resume file)"},
        {"random bytes", std::string("\x8f\x01zq\xff\n\x02", 7), "its first line is not a resume header"},
        {"wrong counts",
         header.substr(0, header.find(" path=")) + " path=" + std::to_string(alog.size() + 5) + " block=0\n" + alog,
         "its header records " + std::to_string(alog.size() + 5) + " bytes of audit-log name and 0 bytes of block, "
         "but " + std::to_string(alog.size()) + " bytes follow it (cut short, or wrong counts)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(resume, c.text);
        r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
        EXPECT_EQ(r.status, 255);
        const std::string text = "The resume file " + resume + " cannot be used: " + c.problem + ". Nothing of " +
                                 rotated_log(kC1) + " is written; the README (\"A resume file that cannot be used\") "
                                 "gives the way on.";
        EXPECT_EQ(message_count(r.messages, "7017E", text), 1u) << r.messages;
        EXPECT_EQ(count(r.err, "trailmaker: " + text + "\n"), 1u) << r.err;
        EXPECT_EQ(count(read_file(alog), "\n"), 2u);
    }

    // The way on: the audit log's last line of this log is "dmg=2", the log's second event (serial 2, second
    // 1700000000); the change file and deletions file of the run hold nothing for the first two events.
    write_file(resume, "trailmaker resume 1 events=2 serial=2 sec=1700000000 complete=0 dev=0 ino=0 alog_at=0 "
                       "clog_len=0 dlog_len=0 path=0 block=0\n");
    r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 0) << r.messages << r.err;
    EXPECT_TRUE(not_once(alog, "dmg", 3).empty()) << read_file(alog);
}

// Another user's file where the lock of a -r file would be: refused, not waited on.
TEST_F(TrailmakerResume, ALockFileOfAnotherUserIsRefused)
{
    write_file(kRaw, user_log("lock", 1));
    const std::string lock = kRaw + ".lock";
    write_file(lock, "");
    ASSERT_EQ(chown(lock.c_str(), 4321, 4321), 0);
    const std::string alog = kC1 + "/audit/lock.log";
    TmRun r = trailmaker(run_args(alog));
    unlink(lock.c_str());
    EXPECT_EQ(r.status, 255);
    const std::string text =
        "Unable to lock " + kRaw + " with " + lock + ": it is not a regular file of the run's own user.";
    EXPECT_EQ(message_count(r.messages, "7019E", text), 1u) << r.messages;
    EXPECT_EQ(count(r.err, "trailmaker: " + text + "\n"), 1u) << r.err;
    EXPECT_FALSE(exists(alog));
}

// A raw log's directory with room for the log and one resume file, but not for the two copies of a checkpoint's
// block that replacing the resume file needs: the run fails and says why.
TEST_F(TrailmakerResume, NoRoomForACheckpointIsNamed)
{
    const std::string dir = "/tmp/small";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string raw = dir + "/raw";
    const std::string log = user_log("room", 2000, 100); // about 0.5 MiB, whose block is about 0.4 MiB
    ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + std::to_string(log.size() + 200 * 1024)).c_str()), 0);
    write_file(raw, log);
    const std::string alog = kC1 + "/audit/room.log";
    TmRun r = trailmaker(run_args(alog, raw));
    EXPECT_EQ(umount(dir.c_str()), 0);
    EXPECT_EQ(r.status, 255);
    const std::string text = "Unable to write the resume file " + raw + ".resume: No space left on device. A checkpoint "
                             "writes a new resume file holding its audit-log block (up to 4 MiB) beside the old one "
                             "before it replaces it: the raw log's directory needs room for two such copies.";
    EXPECT_EQ(message_count(r.messages, "7041E", text), 1u) << r.messages;
    EXPECT_EQ(count(r.err, "trailmaker: " + text + "\n"), 1u) << r.err;
    EXPECT_EQ(read_file(alog), "");
}

} // namespace
