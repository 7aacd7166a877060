// The lock files that the daemons make for themselves: created 0600 whatever the umask, with their
// directories; never through a symbolic link; anything at the name that is not a plain 0600 file of ours
// replaced, except a file of ours that a process of ours holds locked; a directory others may write refused;
// and the answers of the lock test (taken, held by another process, error); a lock file opened without a test.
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

struct stat stat_of(const std::string &path)
{
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

// A child that holds a whole-file lock of `type` on path (opened read-only for a read lock) until killed.
pid_t hold(const std::string &path, short type)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
        struct flock lock = {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        char answer = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        pause();
        _exit(0);
    }
    char answer = 0;
    bool held = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    close(ready[1]);
    if (!held) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

void end(pid_t child)
{
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(OwnLockFile, CreatesTheFileAndItsDirectoriesWithMode0600)
{
    mode_t old_mask = umask(0);
    std::string path = dir_ + "/a/b//c/lock";
    int fd = -1;
    EXPECT_EQ(wm_test_and_get_own_lockfile(path.c_str(), &fd), 0);
    umask(old_mask);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(stat_of(path).st_mode & 07777, 0600u);
    EXPECT_EQ(stat_of(dir_ + "/a/b/c").st_mode & 07777, 0755u);
    EXPECT_EQ(stat_of(path).st_size, 0);
    // A second test in the same process gets the lock again: fcntl locks belong to the process.
    int again = -1;
    EXPECT_EQ(wm_test_and_get_own_lockfile(path.c_str(), &again), 0);
    EXPECT_EQ(stat_of(path).st_ino, stat_of(path).st_ino);
    close(again);
    close(fd);
}

// What is found at the lock file's name: a plain 0600 file of ours is used; anything else is replaced by a
// fresh 0600 file, so that no lock held on the old one, by whoever opened it, keeps the daemon out; only a
// file of ours that a process of ours holds write-locked stays (it is another instance of the daemon).
TEST_F(OwnLockFile, AnythingButAPlainFileOfOursIsReplaced)
{
    struct Case {
        const char *name;
        mode_t mode;
        uid_t owner;
        short held; // lock a child holds on the old file, 0 for none
        bool replaced;
        int result;
    } cases[] = {
        {"own 0600", 0600, 0, 0, false, 0},
        {"own 0644", 0644, 0, 0, true, 0},
        {"own 0644 read-locked by someone", 0644, 0, F_RDLCK, true, 0},
        {"own 0644 write-locked by an instance", 0644, 0, F_WRLCK, false, 1},
        {"own 0666 write-locked by anyone", 0666, 0, F_WRLCK, true, 0},
        {"another user's 0600", 0600, 65534, 0, true, 0},
        {"another user's, write-locked", 0644, 65534, F_WRLCK, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_ + "/lock";
        unlink(path.c_str());
        int made = open(path.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(made, 0);
        ASSERT_EQ(fchmod(made, c.mode), 0);
        ASSERT_EQ(fchown(made, c.owner, c.owner), 0);
        close(made);
        ino_t old = stat_of(path).st_ino;
        pid_t holder = c.held != 0 ? hold(path, c.held) : 0;
        ASSERT_NE(holder, -1);
        int fd = -1;
        EXPECT_EQ(wm_test_and_get_own_lockfile(path.c_str(), &fd), c.result);
        EXPECT_EQ(stat_of(path).st_ino != old, c.replaced);
        if (c.replaced) {
            EXPECT_EQ(stat_of(path).st_mode & 07777, 0600u);
            EXPECT_EQ(stat_of(path).st_uid, geteuid());
        }
        close(fd);
        if (holder > 0)
            end(holder);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no staging file left";
}

TEST_F(OwnLockFile, RefusesLinksAndDirectoriesOthersMayWrite)
{
    std::string target = dir_ + "/target";
    close(open(target.c_str(), O_CREAT | O_WRONLY, 0600));
    std::string link = dir_ + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    int fd = 7;
    // A link at the name is replaced by a file of ours; its target is left alone.
    EXPECT_EQ(wm_test_and_get_own_lockfile(link.c_str(), &fd), 0);
    EXPECT_TRUE(S_ISREG(stat_of(link).st_mode));
    close(fd);

    std::string open_dir = dir_ + "/open";
    ASSERT_EQ(mkdir(open_dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(open_dir.c_str(), 01777), 0);
    fd = 7;
    EXPECT_EQ(wm_test_and_get_own_lockfile((open_dir + "/lock").c_str(), &fd), -1);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(wm_init_own_lockfile((open_dir + "/lock").c_str()), -1);
    EXPECT_NE(access((open_dir + "/lock").c_str(), F_OK), 0);
}

TEST_F(OwnLockFile, AnotherProcessHoldingTheLockGivesOneAndAnOpenDescriptor)
{
    std::string path = dir_ + "/held";
    int first = -1;
    ASSERT_EQ(wm_test_and_get_own_lockfile(path.c_str(), &first), 0);
    close(first);
    pid_t holder = hold(path, F_WRLCK);
    ASSERT_GT(holder, 0);
    int fd = -1;
    EXPECT_EQ(wm_test_and_get_own_lockfile(path.c_str(), &fd), 1);
    EXPECT_GE(fd, 0);
    end(holder);
    // The holder's lock ends with it.
    int again = -1;
    EXPECT_EQ(wm_test_and_get_own_lockfile(path.c_str(), &again), 0);
    close(again);
    close(fd);
}

TEST_F(OwnLockFile, OpenedWithoutATestAs0600NeverThroughALinkNorMakingDirectories)
{
    mode_t old_mask = umask(0);
    std::string right = dir_ + "/right_to_run";
    int fd = wm_init_own_lockfile(right.c_str());
    umask(old_mask);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(stat_of(right).st_mode & 07777, 0600u);

    std::string link = dir_ + "/link";
    ASSERT_EQ(symlink((dir_ + "/target").c_str(), link.c_str()), 0);
    fd = wm_init_own_lockfile(link.c_str());
    EXPECT_GE(fd, 0);
    close(fd);
    EXPECT_NE(access((dir_ + "/target").c_str(), F_OK), 0) << "the link was followed";
    EXPECT_EQ(wm_init_own_lockfile((dir_ + "/none/right_to_run").c_str()), -1) << "its directory is not made";
}

} // namespace
