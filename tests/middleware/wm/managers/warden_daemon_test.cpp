// warden as a daemon on one node, inside the sandbox, with the sample control script as the component
// `indexer`: start-up, the single instance, the status file, health checks, enabling, freshness and the
// right-to-run file held by the test itself. Intervals are 1 second; each scenario takes a few seconds.
#include "../read_lock_holder.h"
#include "warden_sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>

using namespace wardentest;

namespace {

const std::string kWarden = kBin + "warden";
const std::string kCtl = kBin + "indexer_ctl";
const std::string kRuns = kMount + "/utility/indexer.runs";
const std::string kDisabled = kMount + "/utility/config/indexer.disabled";
const std::string kLock = kMount + "/utility/indexer.lock";
const std::string kVerb = "\t--mountpoint=" + kMount;
// Every health check reads three XML values through a sibling tool: on a busy machine a check takes
// seconds, so waits are generous; they end as soon as their condition holds.
constexpr double kPatience = 60;
// The pid that a lock test reports for a lock held on an open description rather than by a process.
constexpr pid_t kOnADescription = -1;

class Warden : public testing::Test {
  protected:
    void SetUp() override
    {
        system("rm -rf /vemk_utility/load/collections/* /vemk_utility/log/* /opt/log/* /tmp/vemk_state "
               "/tmp/warden_locks /run/vemk/warden_locks /vemk_collections/c1/utility/*.runs "
               "/vemk_collections/c1/utility/*.lock /vemk_collections/c1/utility/config/*.disabled "
               "/vemk_collections/c1/utility/fresh");
        mkdir("/tmp/vemk_state", 0755);
        write_file(getenv("VEMK_JOURNAL"), "");
        write_config(1, 2, 1, 1, 60);
        set_levels(1);
    }
    void TearDown() override
    {
        for (pid_t pid : wardens_)
            end_process(pid);
        for (const char *ctl : {"indexer_ctl", "migrator_ctl", "auditor_ctl", "component_ctl"})
            system((kBin + ctl + " -stop --mountpoint=" + kMount).c_str());
    }

    pid_t start(std::vector<std::string> extra = {}, const std::string &name = "indexer",
                const std::vector<std::string> &env = {})
    {
        std::vector<std::string> args = {kWarden, "-m", kMount, "-s", kBin + name + "_ctl", "-n", name};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_t pid = spawn(args, env);
        wardens_.push_back(pid);
        return pid;
    }

    bool running_in_status(const std::string &value, double timeout = kPatience)
    {
        return wait_for([&] { return status_value(status_text("indexer"), "managee_is_running") == value; },
                        timeout);
    }

    std::vector<pid_t> wardens_;
};

size_t verbs(const std::string &verb, const std::string &name = "indexer")
{
    return journal_count(name + "_ctl", "-" + verb + kVerb);
}

std::string attempt_time(const std::string &name)
{
    std::string when = status_value(status_text(name), "managee_unsuccessful_start_attempt_time");
    return when == "(missing)" ? "" : when;
}

// Takes the whole-file lock of path as another node's warden holding the right to run would. The descriptor.
int hold_right(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd >= 0 && fcntl(fd, F_SETLK, &whole) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A shell script at path, executable.
void write_script(const std::string &path, const std::string &text)
{
    write_file(path, "#!/bin/sh\n" + text);
    chmod(path.c_str(), 0755);
}

// The numbers of a file, one a line (times of day that a script wrote with date +%s.%N).
std::vector<double> numbers(const std::string &path)
{
    std::vector<double> values;
    std::istringstream lines(read_file(path));
    for (double value; lines >> value;)
        values.push_back(value);
    return values;
}

// The time in a runs line "node1 VERB TIME" of name's component; 0 when there is none.
double run_time(const std::string &name, const std::string &verb)
{
    std::string runs = read_file(kMount + "/utility/" + name + ".runs");
    size_t at = runs.find("node1 " + verb + " ");
    return at == std::string::npos ? 0 : std::stod(runs.substr(at + verb.size() + 7));
}

TEST_F(Warden, StartsAfterTheProbesLogsPerNodeAndRunsOncePerNode)
{
    pid_t first = start();
    ASSERT_TRUE(running_in_status("true"));
    EXPECT_EQ(journal("probe_volume_ready"), (std::vector<std::string>{"/vemk_utility", kMount}));
    EXPECT_EQ(count(message_log("indexer"), "KWZID6234I"), 1u);
    EXPECT_NE(read_file(kRuns).find("node1 start "), std::string::npos);

    // The status file: one block, locked by the warden for its life.
    struct stat st;
    ASSERT_EQ(stat(status_path("indexer").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 65536);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(lock_holder(status_path("indexer")), kOnADescription);

    // A second warden of the same component exits 0; one of another component runs beside it.
    pid_t second = start();
    EXPECT_EQ(wait_exit(second), 0);
    EXPECT_TRUE(wait_for([] { return count(message_log("indexer"), "KWZID6213I") == 1; }, kPatience));
    start({"-y"}, "migrator");
    EXPECT_TRUE(
        wait_for([] { return status_value(status_text("migrator"), "managee_is_running") == "true"; }, kPatience));
    EXPECT_EQ(lock_holder(status_path("migrator")), kOnADescription);
    EXPECT_EQ(journal("probe_volume_ready").size(), 5u) << "-y probes only /vemk_utility";

    // Killing a warden leaves its component running; its locks go with it.
    end_process(first);
    EXPECT_EQ(system((kCtl + " -getrunningstate --mountpoint=" + kMount).c_str()) >> 8, 1);
    EXPECT_EQ(lock_holder(status_path("indexer")), 0);
}

TEST_F(Warden, RefusesWithoutAUsableNodeIdOrWithNamesTooLong)
{
    std::vector<pid_t> refused;
    for (const char *id : {"", "a/b", ".."})
        refused.push_back(start({}, "indexer", {std::string("VEMK_NODE_ID=") + id}));
    for (pid_t pid : refused)
        EXPECT_EQ(wait_exit(pid, kPatience), 255);
    EXPECT_EQ(count(read_file("/opt/log/KWZID/wm//vemk_collections/c1//logs/mp_indexer_log.txt"), "KWZID6233E"), 3u);
    EXPECT_NE(access("/vemk_utility/load/collections/vemk_collections", F_OK), 0);
    EXPECT_NE(access("/run/vemk/warden_locks", F_OK), 0);

    // An instance lock name beyond 1024 bytes: 255, nothing locked. (The message cannot reach a log: the
    // toolkit takes no log file name beyond 256 characters.)
    std::string mount = "/" + std::string(250, 'm') + "/" + std::string(250, 'm') + "/" + std::string(250, 'm') +
                        "/" + std::string(250, 'm');
    pid_t pid = spawn({kWarden, "-y", "-m", mount, "-s", kCtl, "-n", "indexer"});
    EXPECT_EQ(wait_exit(pid), 255);
    EXPECT_NE(access("/run/vemk/warden_locks", F_OK), 0);
}

// The node's /tmp, where every user may create names, decides nothing: another user's directories and file at
// the names the instance lock once had keep no warden out. The lock lies in the node's lock directory, root's
// alone.
TEST_F(Warden, AnotherUsersFilesInTmpKeepNoWardenOut)
{
    ASSERT_EQ(system("mkdir -p /tmp/warden_locks/vemk_collections/c1 && "
                     "touch /tmp/warden_locks/vemk_collections/c1/indexer && "
                     "chown -R 1001:1001 /tmp/warden_locks && chmod -R 0777 /tmp/warden_locks"),
              0);
    pid_t pid = start();
    ASSERT_TRUE(running_in_status("true"));
    EXPECT_EQ(lock_holder(status_path("indexer")), kOnADescription);
    EXPECT_EQ(lock_holder("/run/vemk/warden_locks///vemk_collections/c1/indexer"), pid);
    EXPECT_EQ(lock_holder("/tmp/warden_locks/vemk_collections/c1/indexer"), 0);
}

// Another user's shared locks on every file whose lock warden takes or waits for (its instance lock, its
// status file, the right-to-run file), left open to all by an earlier version, keep no warden out: the
// files are replaced by the warden's own, which nobody else can open, and the component runs as soon as
// ever.
TEST_F(Warden, AnotherUsersReadLocksKeepNoWardenOut)
{
    const std::string instance = "/run/vemk/warden_locks///vemk_collections/c1/indexer";
    const std::vector<std::string> files = {instance, status_path("indexer"), kLock};
    for (const std::string &file : files) {
        ASSERT_EQ(system(("mkdir -p \"$(dirname '" + file + "')\"").c_str()), 0);
        write_file(file, "");
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    }
    pid_t user = read_locks::hold(1001, files);
    ASSERT_GT(user, 0) << "the user cannot lock the files";

    pid_t pid = start({"-f", kLock});
    bool running = running_in_status("true");
    read_locks::release(user);
    ASSERT_TRUE(running) << message_log("indexer");
    EXPECT_EQ(lock_holder(instance), pid);
    EXPECT_EQ(lock_holder(status_path("indexer")), kOnADescription);
    EXPECT_EQ(lock_holder(kLock), kOnADescription);
    for (const std::string &file : files) {
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
        EXPECT_EQ(st.st_uid, 0u) << file;
    }
}

TEST_F(Warden, StatusWhileWaitingForTheRightToRunThenRunning)
{
    int lock = open(kLock.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(lock, 0);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(lock, F_SETLK, &whole), 0);

    pid_t pid = start({"-f", kLock});
    ASSERT_TRUE(wait_for([] { return !status_text("indexer").empty(); }, kPatience));
    std::string text = status_text("indexer");
    EXPECT_EQ(status_value(text, "manager_pid"), std::to_string(pid));
    EXPECT_EQ(status_value(text, "managee_is_running"), "false");
    EXPECT_EQ(status_value(text, "managee_is_enabled"), "true");
    EXPECT_EQ(status_value(text, "managee_unsuccessful_starts"), "0");
    EXPECT_EQ(status_value(text, "managee_unsuccessful_start_attempt_time"), "");
    // Waiting for the right to run, blocked in the lock that the test holds: not started.
    ASSERT_TRUE(wait_for([] { return lock_awaited(kLock); }, kPatience)) << read_file("/proc/locks");
    EXPECT_EQ(verbs("start"), 0u) << "not started while another holds the right to run";

    whole.l_type = F_UNLCK;
    ASSERT_EQ(fcntl(lock, F_SETLK, &whole), 0);
    ASSERT_TRUE(running_in_status("true"));
    EXPECT_EQ(read_file(kLock), "node1\n");
    EXPECT_EQ(lock_holder(kLock), kOnADescription);
    close(lock);

    // Unhealthy after more healthy checks than required: not a failed start; the right is given back.
    // The fourth check has begun: three healthy answers were given.
    ASSERT_TRUE(wait_for([] { return verbs("gethealthystate") >= 4; }, kPatience));
    write_file("/tmp/vemk_state/indexer.unhealthy", "");
    ASSERT_TRUE(running_in_status("false"));
    EXPECT_TRUE(wait_for([] { return read_file(kLock) == "\n"; }, kPatience));
    EXPECT_TRUE(wait_for([] { return lock_holder(kLock) == 0; }, kPatience));
    EXPECT_EQ(status_value(status_text("indexer"), "managee_unsuccessful_starts"), "0");
    EXPECT_EQ(count(message_log("indexer"), "KWZID6236E"), 1u);
}

// A warden killed while its component runs leaves the right to run with the component; the warden started
// again on the node takes the component over (6235) without starting a second copy, and gives the right back
// once the component is gone.
TEST_F(Warden, KilledWardenLeavesTheRightWithItsComponent)
{
    pid_t first = start({"-f", kLock});
    ASSERT_TRUE(running_in_status("true"));
    kill(first, SIGKILL);
    EXPECT_EQ(wait_exit(first), 128 + SIGKILL);
    EXPECT_EQ(lock_holder(kLock), kOnADescription) << "the component holds the right";

    start({"-f", kLock});
    ASSERT_TRUE(wait_for([] { return count(message_log("indexer"), "KWZID6235I") == 1; }, kPatience));
    ASSERT_TRUE(running_in_status("true"));
    EXPECT_EQ(verbs("start"), 1u);
    EXPECT_EQ(read_file(kLock), "node1\n");

    write_file("/tmp/vemk_state/indexer.unhealthy", "");
    ASSERT_TRUE(running_in_status("false"));
    EXPECT_TRUE(wait_for([] { return lock_holder(kLock) == 0; }, kPatience));
    EXPECT_EQ(count(read_file(kRuns), " start "), 1u);
}

// The status script reads every status file whole while wardens start, publish, and are killed at any
// moment: the control script answers its first question a while after the warden took its locks, and the
// wardens are killed at staggered moments of their start and their run.
TEST_F(Warden, StatusReadersNeverMeetAFileThatIsNotWhole)
{
    ASSERT_EQ(mkdir("/tmp/slow", 0755), 0);
    const std::string slow_ctl = "/tmp/slow/indexer_ctl";
    write_file(slow_ctl, "#!/bin/sh\n[ \"$1\" != -getenabledstate ] || sleep 0.3\nexec " + kCtl + " \"$@\"\n");
    ASSERT_EQ(chmod(slow_ctl.c_str(), 0755), 0);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, failures{0};
    std::thread reader([&] {
        while (!done) {
            int status = wait_exit(spawn({kBin + "duty_roster", "-status"}));
            reads++;
            failures += status == 0 ? 0 : 1;
        }
    });
    const int kKillAfterMs[] = {0, 100, 200, 300, 450, 700, 1500};
    for (int ms : kKillAfterMs) {
        pid_t pid = spawn({kWarden, "-y", "-m", kMount, "-s", slow_ctl, "-n", "indexer"});
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        end_process(pid);
    }
    pid_t last = start({"-s", slow_ctl});
    bool running = wait_for(
        [&] {
            std::string text = status_text("indexer");
            return status_value(text, "manager_pid") == std::to_string(last) &&
                   status_value(text, "managee_is_running") == "true";
        },
        kPatience);
    int before = reads;
    wait_for([&] { return reads > before + 2; }, kPatience);
    done = true;
    reader.join();
    end_process(last);
    ASSERT_TRUE(running);
    EXPECT_EQ(failures, 0) << "of " << reads << " reads";
}

// A warden killed just after its start verb, before the component shows as running, leaves the right with
// the component. The warden started next finds nothing running, waits for the right, and must keep asking
// whether the component runs on its node: once it shows, it is taken over (6235), not waited for forever and
// not started a second time.
TEST_F(Warden, AWaitingWardenTakesOverTheComponentThatHoldsItsRight)
{
    ASSERT_EQ(mkdir("/tmp/delayed", 0755), 0);
    const std::string delayed_ctl = "/tmp/delayed/indexer_ctl";
    // The component shows as running only once the test has created /tmp/shown.
    write_file(delayed_ctl, "#!/bin/sh\n[ \"$1\" != -getrunningstate ] || [ -e /tmp/shown ] || exit 0\nexec " +
                                kCtl + " \"$@\"\n");
    ASSERT_EQ(chmod(delayed_ctl.c_str(), 0755), 0);
    pid_t first = start({"-s", delayed_ctl, "-f", kLock});
    ASSERT_TRUE(wait_for([] { return verbs("start") == 1; }, kPatience));
    end_process(first);
    ASSERT_EQ(lock_holder(kLock), kOnADescription) << "the component holds the right";

    start({"-s", delayed_ctl, "-f", kLock});
    ASSERT_TRUE(wait_for([] { return lock_awaited(kLock); }, kPatience)) << "the new warden does not wait";
    write_file("/tmp/shown", "");
    EXPECT_TRUE(wait_for([] { return count(message_log("indexer"), "KWZID6235I") == 1; }, kPatience))
        << "the waiting warden never took over its node's component";
    EXPECT_TRUE(running_in_status("true"));
    EXPECT_EQ(verbs("start"), 1u);
    EXPECT_EQ(count(read_file(kRuns), " start "), 1u);
}

// Each case is a component of its own, all managed at once: the healthy answers it gives, whether it ran
// before its warden, and what its run leaves.
TEST_F(Warden, HealthChecksDecideWhetherAStartSucceeded)
{
    struct Case {
        const char *name;
        int healthy;
        bool running_before;
        const char *starts;
        const char *message;
        time_t ended = 0;
    } cases[] = {
        {"indexer", 2, false, "1", "KWZID6234I"},   // two healthy answers, then a failure
        {"migrator", 3, false, "0", "KWZID6234I"},  // three healthy answers
        {"auditor", 0, false, "1", "KWZID6234I"},   // never healthy
        {"component", 3, true, "0", "KWZID6235I"},  // found running
    };
    for (Case &c : cases) {
        if (c.running_before)
            system((kBin + c.name + "_ctl -start --mountpoint=" + kMount).c_str());
        write_file(std::string("/tmp/vemk_state/") + c.name + ".healthy", std::to_string(c.healthy) + "\n");
        start({}, c.name);
    }
    ASSERT_TRUE(wait_for(
        [&] {
            bool all = true;
            for (Case &c : cases) {
                if (c.ended == 0 && !attempt_time(c.name).empty())
                    c.ended = time(nullptr);
                all = all && c.ended != 0;
            }
            return all;
        },
        kPatience))
        << "indexer " << attempt_time("indexer") << ", migrator " << attempt_time("migrator") << ", auditor "
        << attempt_time("auditor") << ", component " << attempt_time("component");
    for (const Case &c : cases) {
        std::string text = status_text(c.name);
        EXPECT_EQ(status_value(text, "managee_is_running"), "false") << c.name;
        EXPECT_EQ(status_value(text, "managee_unsuccessful_starts"), c.starts) << c.name;
        struct tm when = {};
        ASSERT_NE(strptime(attempt_time(c.name).c_str(), "%Y-%m-%d %H:%M:%S", &when), nullptr) << c.name;
        EXPECT_LE(std::abs(static_cast<long>(timegm(&when) - c.ended)), 2) << c.name;
        std::string log = message_log(c.name);
        EXPECT_EQ(count(log, c.message), 1u) << c.name;
        EXPECT_EQ(count(log, "KWZID6236E"), 1u) << c.name;
        EXPECT_EQ(verbs("start", c.name), 1u) << c.name << ": by the warden, or by the test when found running";
        EXPECT_EQ(verbs("stop", c.name), 1u) << c.name;
    }
    // Never healthy: stopped right after its start, one health check between them.
    std::vector<std::string> calls = journal("auditor_ctl");
    std::vector<std::string> after_start(std::find(calls.begin(), calls.end(), "-start" + kVerb), calls.end());
    ASSERT_GE(after_start.size(), 3u);
    EXPECT_EQ(after_start[1], "-gethealthystate" + kVerb);
    EXPECT_EQ(after_start[2], "-stop" + kVerb);
}

TEST_F(Warden, DisabledIsNeverStartedAndStoppedWhileRunning)
{
    write_config(1, 2, 1, 1, 1);
    set_levels(2);
    // Disabled from the start: stopped (no 6236), never started, asked every 10 seconds after settling.
    write_file(kDisabled, "");
    pid_t pid = start({"-f", kLock});
    ASSERT_TRUE(wait_for([] { return verbs("stop") == 1; }, kPatience));
    std::string text = status_text("indexer");
    EXPECT_EQ(status_value(text, "managee_is_enabled"), "false");
    EXPECT_EQ(status_value(text, "managee_unsuccessful_starts"), "0");
    // Asked at the announcement, before the start, for the status and after settling: then every 10 s, as
    // the warden's own trace clock shows (the runs of the control script are traced at level 2).
    ASSERT_TRUE(wait_for([] { return verbs("getenabledstate") >= 4; }, kPatience));
    size_t asked = verbs("getenabledstate");
    ASSERT_TRUE(wait_for([&] { return verbs("getenabledstate") > asked; }, kPatience));
    std::vector<double> asked_at = trace_times(trace_log("indexer"), "running '" + kCtl + " -getenabledstate");
    ASSERT_GE(asked_at.size(), 2u) << trace_log("indexer");
    double apart = asked_at.back() - asked_at[asked_at.size() - 2];
    EXPECT_GE(apart < 0 ? apart + 86400 : apart, 9.99); // a day's turn between them
    EXPECT_EQ(verbs("start"), 0u);
    EXPECT_EQ(count(message_log("indexer"), "KWZID6236E"), 0u);

    // Enabled: started at the next answer.
    unlink(kDisabled.c_str());
    ASSERT_TRUE(running_in_status("true"));
    EXPECT_EQ(read_file(kLock), "node1\n");

    // Disabled while running: stopped without 6236, status written, marker cleared, right given back.
    write_file(kDisabled, "");
    ASSERT_TRUE(running_in_status("false"));
    text = status_text("indexer");
    EXPECT_EQ(status_value(text, "managee_is_enabled"), "false");
    EXPECT_TRUE(wait_for([] { return read_file(kLock) == "\n" && lock_holder(kLock) == 0; }, kPatience));
    EXPECT_EQ(verbs("stop"), 2u);
    EXPECT_EQ(count(message_log("indexer"), "KWZID6236E"), 0u);
    EXPECT_EQ(system((kCtl + " -getrunningstate --mountpoint=" + kMount).c_str()) >> 8, 0);
    end_process(pid);
}

// Each case is a component of its own with its own freshness file, all managed at once.
TEST_F(Warden, FreshnessFileSendsUpdates)
{
    write_config(1, 100, 1, 1, 60);
    auto fresh = [](const std::string &name) { return kMount + "/utility/fresh_" + name; };
    struct Case {
        const char *name;
        const char *content; // nullptr: missing
    } cases[] = {{"indexer", nullptr}, {"migrator", "5"}, {"auditor", "abc"}};
    for (const Case &c : cases) {
        unlink(fresh(c.name).c_str());
        if (c.content != nullptr)
            write_file(fresh(c.name), c.content);
        start({"-u", fresh(c.name)}, c.name);
    }
    ASSERT_TRUE(wait_for(
        [&] {
            for (const Case &c : cases)
                if (verbs("gethealthystate", c.name) < 3)
                    return false;
            return true;
        },
        kPatience));
    // Missing: created holding -1, one update. "5": one update until it changes.
    EXPECT_EQ(read_file(fresh("indexer")), "-1");
    EXPECT_EQ(verbs("update", "indexer"), 1u);
    EXPECT_EQ(verbs("update", "migrator"), 1u);
    write_file(fresh("migrator"), "6");
    EXPECT_TRUE(wait_for([] { return verbs("update", "migrator") == 2; }, kPatience));
    size_t checks = verbs("gethealthystate", "migrator");
    wait_for([&] { return verbs("gethealthystate", "migrator") >= checks + 2; }, kPatience);
    EXPECT_EQ(verbs("update", "migrator"), 2u);
    EXPECT_EQ(verbs("update", "indexer"), 1u);
    // Unreadable: an update and 6208 at every check.
    size_t unreadable_checks = verbs("gethealthystate", "auditor");
    EXPECT_GE(verbs("update", "auditor"), unreadable_checks - 1);
    EXPECT_GE(count(message_log("auditor"), "KWZID6208E"), unreadable_checks - 1);
}

TEST_F(Warden, MarkerTextOf1024CharactersEndsTheLoop)
{
    // "echo node1 > " is 13 characters: a lock path of 1011 makes the text 1024 characters long.
    std::string dir = kMount + "/utility/" + std::string(200, 'd') + "/" + std::string(200, 'd') + "/" +
                      std::string(200, 'd') + "/" + std::string(200, 'd');
    system(("mkdir -p " + dir).c_str());
    std::string lock = dir + "/" + std::string(1011 - dir.size() - 1, 'l');
    ASSERT_EQ(lock.size(), 1011u);
    pid_t pid = start({"-f", lock});
    EXPECT_EQ(wait_exit(pid), 255);
    EXPECT_EQ(count(message_log("indexer"), "KWZID6219E"), 1u);
    EXPECT_EQ(verbs("start"), 0u);

    std::string shorter = lock.substr(0, 1010);
    pid = start({"-f", shorter});
    EXPECT_TRUE(running_in_status("true"));
    EXPECT_EQ(read_file(shorter), "node1\n");
}

// The load calculator's answers and the back-off they give, on one node whose component never turns healthy,
// so that every run is a failed start: each competition takes the next answer of the calculator.
TEST_F(Warden, LoadAnswersAndTheBackOff)
{
    write_config(1, 2, 1, 1, 0);
    write_file("/tmp/vemk_state/indexer.healthy", "0\n");
    // Answers as "STATUS TEXT" lines, one per call.
    write_file("/tmp/load_answers", "0 3x\n0 \n1 2\n0 -3\n0 1\n0 1\n0 1\n0 1\n");
    const std::string calc = "/tmp/load_calculator";
    write_file(calc, "#!/bin/sh\n"
                     "echo \"$*\" >>/tmp/load_calls\n"
                     "n=$(wc -l </tmp/load_calls)\n"
                     "line=$(sed -n \"${n}p\" /tmp/load_answers)\n"
                     "echo \"${line#* }\"\n"
                     "exit ${line%% *}\n");
    chmod(calc.c_str(), 0755);
    start({"-f", kLock, "-l", calc, "-g", "7"});
    // The fifth competition: load 1 and four failed starts of one second each.
    ASSERT_TRUE(wait_for(
        [] { return count(trace_log("indexer"), "Backing off 1 seconds for load and 4 seconds for failed starts") == 1; },
        kPatience));
    std::string trace = trace_log("indexer");
    EXPECT_EQ(count(trace, "Singleton load on 'node1' for group  7 =   1\n"), 5u);
    EXPECT_EQ(count(message_log("indexer"), "KWZID6221E"), 4u) << "3x, nothing, exit 1 and -3";
    for (int failed = 0; failed < 5; failed++)
        EXPECT_EQ(count(trace, "Backing off 1 seconds for load and " + std::to_string(failed) +
                                   " seconds for failed starts"),
                  1u)
            << failed;
    EXPECT_EQ(read_file("/tmp/load_calls").substr(0, 25), "--group=7 --nodeid=node1\n");
}

// Wardens of one node that wait for their rights to run with the same calculator and group share its
// calculations: one of them calculates about once per health check interval and every one of them takes the
// answer. Here the test holds the rights of three components.
TEST_F(Warden, WaitingWardensOfANodeShareACalculationPerInterval)
{
    write_config(1, 2, 1, 1, 60);
    const std::string calc = "/tmp/load_calculator";
    write_file("/tmp/load_answer", "2\n");
    write_script(calc, "date +%s.%N >>/tmp/load_calls\ncat /tmp/load_answer\n");
    const char *names[] = {"indexer", "migrator", "auditor"};
    std::vector<int> held;
    for (const char *name : names) {
        std::string lock = kMount + "/utility/" + name + ".lock";
        held.push_back(hold_right(lock));
        ASSERT_GE(held.back(), 0);
        start({"-f", lock, "-l", calc, "-g", "0"}, name);
    }
    // Whether every warden's trace shows that load.
    auto all_know = [&](const std::string &load) {
        for (const char *name : names)
            if (count(trace_log(name), "Singleton load on 'node1' for group  0 = " + load + "\n") == 0)
                return false;
        return true;
    };
    // Each knows the load of its own first calculation; from here on the waits refresh it.
    ASSERT_TRUE(wait_for([&] { return all_know("  2"); }, kPatience));
    size_t first = numbers("/tmp/load_calls").size();
    ASSERT_TRUE(wait_for([&] { return numbers("/tmp/load_calls").size() >= first + 5; }, kPatience))
        << "the load is not refreshed while waiting";
    std::vector<double> calls = numbers("/tmp/load_calls");
    // Five calculations of three waiting wardens take four intervals (less the share of one that a late tick
    // may take), not one and a half.
    EXPECT_GE(calls[first + 4] - calls[first], 3.0) << read_file("/tmp/load_calls");

    // A new answer reaches every waiting warden.
    write_file("/tmp/load_answer", "4\n");
    EXPECT_TRUE(wait_for([&] { return all_know("  4"); }, kPatience));
    EXPECT_EQ(verbs("start"), 0u);
    for (int fd : held)
        close(fd);
}

// A competitor that lost the right waits on with the load it knows and sees the right released at once,
// although its calculator takes 10 s and is calculating: it starts the component within the health check
// interval, its back-off and 5 s of the stop. indexer and migrator share one right-to-run file here, as one
// component's wardens on two nodes do.
TEST_F(Warden, AReleaseIsSeenWhileTheLoadIsCalculated)
{
    write_config(1, 2, 1, 1, 60);
    set_levels(2);
    write_script("/tmp/fast_calculator", "echo 0\n");
    // Answers 1: at once the first time, after 10 s every time after.
    write_script("/tmp/slow_calculator", "date +%s.%N >>/tmp/slow_calls\n"
                                         "[ \"$(wc -l </tmp/slow_calls)\" -eq 1 ] || sleep 10\n"
                                         "echo 1\n");
    int held = hold_right(kLock);
    ASSERT_GE(held, 0);
    start({"-f", kLock, "-l", "/tmp/fast_calculator", "-g", "0"}, "indexer");
    start({"-f", kLock, "-l", "/tmp/slow_calculator", "-g", "0"}, "migrator");
    ASSERT_TRUE(wait_for(
        [] {
            return count(trace_log("indexer"), "Singleton load on 'node1' for group  0 =   0\n") == 1 &&
                   count(trace_log("migrator"), "Singleton load on 'node1' for group  0 =   1\n") == 1;
        },
        kPatience));
    close(held);
    // indexer backs off 0 s and wins; migrator, 1 s, waits on, whether it saw the right free before indexer
    // took it (and found it taken) or not.
    ASSERT_TRUE(wait_for([] { return run_time("indexer", "start") != 0; }, kPatience));
    ASSERT_TRUE(running_in_status("true"));
    write_file("/tmp/vemk_state/indexer.unhealthy", "");
    ASSERT_TRUE(wait_for([] { return run_time("migrator", "start") != 0; }, kPatience));
    double took = run_time("migrator", "start") - run_time("indexer", "stop");
    EXPECT_LE(took, 1 + 1 + 5) << "migrator started " << took << " s after indexer stopped\n"
                               << trace_log("migrator");
    EXPECT_GE(numbers("/tmp/slow_calls").size(), 2u) << "a slow calculation ran while migrator waited";
    EXPECT_EQ(count(read_file(kMount + "/utility/indexer.runs"), " start "), 1u);
}

} // namespace
