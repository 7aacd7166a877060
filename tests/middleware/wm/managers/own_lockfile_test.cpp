// The lock files that the daemons make for themselves: created 0644 whatever the umask, with their
// directories; never through a symbolic link; under the node's /tmp only a plain file of our own user; and
// the answers of the lock test (taken, held by another process, error); a lock file opened without a test.
#include "wm_daemon.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class OwnLockFile : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/own_lockfile_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(OwnLockFile, CreatesTheFileAndItsDirectoriesWithMode0644)
{
    mode_t old_mask = umask(077);
    std::string path = dir_ + "/a/b//c/lock";
    int fd = -1;
    EXPECT_EQ(wm_test_and_get_own_lockfile(path.c_str(), 1, &fd), 0);
    umask(old_mask);
    ASSERT_GE(fd, 0);
    struct stat st = {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_size, 0);
    // A second test in the same process gets the lock again: fcntl locks belong to the process.
    int again = -1;
    EXPECT_EQ(wm_test_and_get_own_lockfile(path.c_str(), 1, &again), 0);
    close(again);
    close(fd);

    // An existing file keeps its mode.
    chmod(path.c_str(), 0600);
    ASSERT_EQ(wm_test_and_get_own_lockfile(path.c_str(), 0, &fd), 0);
    close(fd);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(OwnLockFile, RefusesLinksAndOtherUsersFilesWhereTheyMatter)
{
    std::string target = dir_ + "/target";
    std::string link = dir_ + "/link";
    std::string foreign = dir_ + "/foreign";
    std::string fifo = dir_ + "/fifo";
    close(open(target.c_str(), O_CREAT | O_WRONLY, 0644));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    close(open(foreign.c_str(), O_CREAT | O_WRONLY, 0644));
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        const std::string &path;
        int node_local;
        int result;
    } cases[] = {
        {link, 0, -1}, {link, 1, -1}, {foreign, 1, -1}, {fifo, 1, -1}, {foreign, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.node_local));
        int fd = 7;
        EXPECT_EQ(wm_test_and_get_own_lockfile(c.path.c_str(), c.node_local, &fd), c.result);
        if (c.result == 0)
            close(fd);
        else
            EXPECT_EQ(fd, -1);
    }
}

TEST_F(OwnLockFile, AnotherProcessHoldingTheLockGivesOneAndAnOpenDescriptor)
{
    std::string path = dir_ + "/held";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = -1;
        char answer = wm_test_and_get_own_lockfile(path.c_str(), 1, &fd) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    int fd = -1;
    EXPECT_EQ(wm_test_and_get_own_lockfile(path.c_str(), 1, &fd), 1);
    EXPECT_GE(fd, 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // The holder's lock ends with it.
    int again = -1;
    EXPECT_EQ(wm_test_and_get_own_lockfile(path.c_str(), 1, &again), 0);
    close(again);
    close(fd);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(OwnLockFile, OpenedWithoutATestAs0644NeverThroughALinkNorMakingDirectories)
{
    mode_t old_mask = umask(077);
    std::string right = dir_ + "/right_to_run";
    int fd = wm_init_own_lockfile(right.c_str());
    umask(old_mask);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(right.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    std::string link = dir_ + "/link";
    ASSERT_EQ(symlink((dir_ + "/target").c_str(), link.c_str()), 0);
    EXPECT_EQ(wm_init_own_lockfile(link.c_str()), -1);
    EXPECT_NE(access((dir_ + "/target").c_str(), F_OK), 0);
    EXPECT_EQ(wm_init_own_lockfile((dir_ + "/none/right_to_run").c_str()), -1) << "its directory is not made";
}

} // namespace
