// shepherd's start-up inside the sandbox: the help screen, waiting for /vemk_utility, the node id, the
// announcement and the instance lock, a second manager, daemonizing, and lock files it must refuse.
#include "../read_lock_holder.h"
#include "shepherd_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using namespace daemon_test;
using namespace shepherd_test;

TEST_F(ShepherdTest, HelpAndUnknownOptionOnStandardError)
{
    for (const auto &[option, err] : {std::pair<std::string, std::string>{"--help", kHelp},
                                      {"-x", std::string(kHelp) + "Error: Unknown option.\n\n"}}) {
        start({option});
        EXPECT_EQ(wait_exit(shepherd_, kPatience), 255) << option;
        EXPECT_EQ(read_file(shepherd_.err_file), err) << option;
        EXPECT_EQ(read_file(shepherd_.out_file), "") << option;
    }
}

TEST_F(ShepherdTest, WaitsForTheUtilityFileSystemAndNeedsAUsableNodeId)
{
    write_file("/tmp/vemk_state/not_mounted", "/vemk_utility\n");
    start();
    // The next probe comes 10 s after the first.
    EXPECT_TRUE(wait_until([] { return read_file(kLocalTrcLog).find("not mounted") != std::string::npos; }, kPatience));
    EXPECT_EQ(count_of(journal(), "probe_volume_ready\t/vemk_utility\n"), 1u) << journal();
    EXPECT_FALSE(std::filesystem::exists("/vemk_utility/log/KWZID"));
    kill_and_reap(shepherd_);
    std::filesystem::remove("/tmp/vemk_state/not_mounted");

    for (const char *id : {"", "a/b", ".."}) {
        SCOPED_TRACE(id);
        std::filesystem::remove_all("/opt/log/KWZID");
        start({}, {std::string("VEMK_NODE_ID=") + id});
        EXPECT_EQ(wait_exit(shepherd_, kPatience), 255);
        EXPECT_NE(read_file(kLocalMsgLog).find("KWZID6027E"), std::string::npos);
        EXPECT_NE(read_file(kLocalMsgLog).find("Unable to get uniquenodeid! Aborting."), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_empty("/vemk_utility/load/nodes"));
        EXPECT_FALSE(std::filesystem::exists("/vemk_utility/log/KWZID"));
    }
}

TEST_F(ShepherdTest, AnnouncesTheNodeOnceAndHoldsBothLocksForItsLife)
{
    start();
    ASSERT_TRUE(wait_until([] { return passes_started() >= 1; }, kPatience));
    const std::string description = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<node>\n    <ip>127.0.0.1</ip>\n"
                                    "    <hostname>node1.cluster.test</hostname>\n</node>\n";
    std::string block = description + '\0' + std::string(65536 - description.size() - 1, ' ');
    EXPECT_TRUE(read_file(kAnnouncement) == block);
    EXPECT_EQ(lock_holder(kAnnouncement), shepherd_.pid);
    EXPECT_EQ(lock_holder(kInstanceLock), shepherd_.pid);
    struct stat st = {};
    for (const char *file : {kInstanceLock, kAnnouncement}) {
        ASSERT_EQ(stat(file, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
    }
    // One event in the raw log of every listed collection (c1 and c2), none elsewhere.
    for (const std::string &mount : kMounts) {
        std::string raw = read_file(mount + "/utility/raw_logs/node1.rawlog");
        size_t listed = mount == kMounts[0] || mount == kMounts[1] ? 1 : 0;
        EXPECT_EQ(count_of(raw, "type=QDO_EVENT_EXT_MANAGING_COLLECTIONS component=WLM"), listed) << mount << raw;
    }

    // A second manager on the node finds the instance lock held and changes nothing: it never goes on to the
    // announcement's lock. (Its message 6015 and the trace beside it lie below the start-up levels, ERROR and
    // DEBUG_MIN; the step past the instance lock would trace at DEBUG_MIN, and 6025 is an error.)
    ASSERT_EQ(stat(kAnnouncement, &st), 0);
    const size_t messages_before = read_file(kMsgLog).size();
    Process second = spawn({kShepherd}, {}, "/tmp/second.out", "/tmp/second.err");
    const pid_t second_pid = second.pid;
    EXPECT_EQ(wait_exit(second, kPatience), 0);
    const std::string messages = read_file(kMsgLog).substr(messages_before);
    EXPECT_EQ(count_of(messages, "KWZID6025E"), 0u) << messages;
    const std::string own_trace = lines_with(read_file(kTrcLog), " p" + std::to_string(second_pid) + ":");
    EXPECT_EQ(count_of(own_trace, "No collection manager runs on node 'node1'."), 0u) << own_trace;
    struct stat after = {};
    ASSERT_EQ(stat(kAnnouncement, &after), 0);
    EXPECT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(count_of(read_file("/vemk_collections/c1/utility/raw_logs/node1.rawlog"), "MANAGING_COLLECTIONS"), 1u);

    kill_and_reap(shepherd_);
    EXPECT_EQ(lock_holder(kAnnouncement), 0);
    EXPECT_EQ(lock_holder(kInstanceLock), 0);

    // Daemonized, the caller exits 0 and a grandchild on /dev/null holds both locks.
    start({"-d"});
    pid_t caller = shepherd_.pid;
    EXPECT_EQ(wait_exit(shepherd_, kPatience), 0);
    ASSERT_TRUE(wait_until([] { return lock_holder(kAnnouncement) > 0; }, kPatience));
    pid_t daemon = lock_holder(kAnnouncement);
    EXPECT_NE(daemon, caller);
    EXPECT_EQ(lock_holder(kInstanceLock), daemon);
    for (int fd = 0; fd <= 2; ++fd)
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(daemon) + "/fd/" + std::to_string(fd)),
                  "/dev/null");
    EXPECT_EQ(getsid(daemon) == daemon, false) << "the daemon must not be a session leader";
    kill_group_and_reap(getpgid(daemon));
    EXPECT_TRUE(wait_until([] { return lock_holder(kAnnouncement) == 0; }, kPatience));
}

// The node's /tmp, where every user may create names, decides nothing: another user's files at the names the
// instance lock once had keep no manager out. The lock lies in the node's lock directory, root's alone.
TEST_F(ShepherdTest, AnotherUsersFilesInTmpKeepNoManagerOut)
{
    std::filesystem::remove_all("/run/vemk");
    write_file("/tmp/shepherd_lock", "");
    ASSERT_EQ(chown("/tmp/shepherd_lock", 1001, 1001), 0);
    start();
    ASSERT_TRUE(wait_until([] { return passes_started() >= 1; }, kPatience)) << read_file(kMsgLog);
    EXPECT_EQ(lock_holder(kInstanceLock), shepherd_.pid);
    EXPECT_EQ(lock_holder(kAnnouncement), shepherd_.pid);
    struct stat st = {};
    ASSERT_EQ(lstat("/run/vemk", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, 0u);
}

// A link, or a file of another user, at the instance lock's name (which only root could have put there) is
// replaced by the manager's own file, the link's target left alone; a lock directory that others may write is
// refused.
TEST_F(ShepherdTest, AnInstanceLockThatIsALinkOrAnotherUsersFileIsReplaced)
{
    write_file("/tmp/elsewhere", "");
    std::filesystem::create_directories("/run/vemk");
    for (int links = 0; links < 2; ++links) {
        SCOPED_TRACE(links ? "link" : "other user's file");
        std::filesystem::remove(kInstanceLock);
        if (links) {
            std::filesystem::create_symlink("/tmp/elsewhere", kInstanceLock);
        } else {
            write_file(kInstanceLock, "");
            ASSERT_EQ(chown(kInstanceLock, 65534, 65534), 0);
        }
        start();
        EXPECT_TRUE(wait_until([&] { return lock_holder(kInstanceLock) == shepherd_.pid; }, kPatience));
        struct stat st = {};
        ASSERT_EQ(lstat(kInstanceLock, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(lock_holder("/tmp/elsewhere"), 0);
        kill_and_reap(shepherd_);
    }
    std::filesystem::remove(kInstanceLock);
    std::filesystem::remove(kAnnouncement);
    ASSERT_EQ(chmod("/run/vemk", 0777), 0);
    std::filesystem::remove_all("/vemk_utility/log/KWZID");
    start();
    EXPECT_TRUE(wait_until([] { return read_file(kMsgLog).find("KWZID6001E") != std::string::npos; }, kPatience));
    EXPECT_FALSE(std::filesystem::exists(kInstanceLock));
    EXPECT_FALSE(std::filesystem::exists(kAnnouncement));
    kill_and_reap(shepherd_);
    ASSERT_EQ(chmod("/run/vemk", 0755), 0);
}

// Another user's shared locks on every file whose lock shepherd takes (its instance lock, the node's
// announcement), left open to all by an earlier version, keep no manager out: the files are replaced by
// shepherd's own, which nobody else can open.
TEST_F(ShepherdTest, AnotherUsersReadLocksKeepNoManagerOut)
{
    const std::vector<std::string> files = {kInstanceLock, kAnnouncement};
    std::filesystem::create_directories("/run/vemk");
    for (const std::string &file : files) {
        write_file(file, "");
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    }
    pid_t user = read_locks::hold(1001, files);
    ASSERT_GT(user, 0) << "the user cannot lock the files";

    start();
    bool announced = wait_until([&] { return lock_holder(kAnnouncement) == shepherd_.pid; }, kPatience);
    read_locks::release(user);
    EXPECT_TRUE(announced) << read_file(kMsgLog);
    EXPECT_EQ(lock_holder(kInstanceLock), shepherd_.pid);
    for (const std::string &file : files) {
        struct stat st = {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
        EXPECT_EQ(st.st_uid, 0u) << file;
    }
}

} // namespace
