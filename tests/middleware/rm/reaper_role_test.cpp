// reaper's role lock when its file is replaced under a run, while the run waits on the old file or right after
// it opened it: the run must find that the name now names another file and take the lock of that one, so that
// it never runs on a lock no other run can see.
#include "reaper.h"

#include "open_pause.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// The program's global, which the retention services expect their program to define.
int b_is_normal_ingestion = 0;

namespace {

const std::string kMount = "/vemk_collections/c1";
const std::string kDir = kMount + "/locks";
const std::string kLock = kDir + "/document_expirer";
const int kWaitMs = 60000; // for a loaded machine; the test ends as soon as the awaited thing happens

// The lock another process holds on path, as F_GETLK for a write lock reports it (l_type F_UNLCK: none).
struct flock lock_held_on(const std::string &path)
{
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || fcntl(fd, F_GETLK, &fl) != 0)
        fl.l_type = F_UNLCK;
    if (fd >= 0)
        close(fd);
    return fl;
}

// A child that runs body, then writes its one-byte result to the pipe `done` and lives until `release` is
// closed (its locks held till then). It closes `other`, another child's release end, so that only the test
// holds that one.
pid_t start_child(int done, const int (&release)[2], char (*body)(), int other = -1)
{
    pid_t pid = fork();
    if (pid == 0) {
        close(release[1]);
        if (other >= 0)
            close(other);
        char result = body();
        if (write(done, &result, 1) != 1)
            _exit(1);
        char byte;
        while (read(release[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    return pid;
}

char hold_old_file()
{
    int fd = open(kLock.c_str(), O_RDWR);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    return fd >= 0 && fcntl(fd, F_SETLK, &whole) == 0 ? 'y' : 'n';
}

char take_role()
{
    return supercede_processes(kMount.c_str()) == 0 ? 'y' : 'n';
}

char read_byte(int fd)
{
    char byte = 0;
    return read(fd, &byte, 1) == 1 ? byte : 0;
}

TEST(ReaperRole, RunWaitingOnReplacedFileTakesTheNewOne)
{
    mkdir(kDir.c_str(), 0700);
    int made = open(kLock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(made, 0);
    close(made);

    int holder_done[2], holder_release[2], run_done[2], run_release[2];
    ASSERT_EQ(pipe(holder_done), 0);
    ASSERT_EQ(pipe(holder_release), 0);
    ASSERT_EQ(pipe(run_done), 0);
    ASSERT_EQ(pipe(run_release), 0);
    pid_t holder = start_child(holder_done[1], holder_release, hold_old_file);
    ASSERT_EQ(read_byte(holder_done[0]), 'y') << "the first contender could not lock the old file";
    pid_t run = start_child(run_done[1], run_release, take_role, holder_release[1]);

    // The run waits on the old file once it is known as waiting.
    bool waiting = false;
    for (int ms = 0; ms < kWaitMs && !waiting; ms += 10) {
        waiting = lock_held_on(kLock + ".waiting").l_type == F_RDLCK;
        if (!waiting)
            usleep(10000);
    }
    EXPECT_TRUE(waiting) << "the run never waited for the role";

    // Another contender puts a new file at the name, then the holder of the old one ends.
    const std::string fresh = kLock + ".fresh";
    made = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(made, 0);
    close(made);
    ASSERT_EQ(rename(fresh.c_str(), kLock.c_str()), 0);
    close(holder_release[1]);
    waitpid(holder, nullptr, 0);

    EXPECT_EQ(read_byte(run_done[0]), 'y') << "the run did not take the role";
    struct flock held = lock_held_on(kLock);
    EXPECT_EQ(held.l_type, F_WRLCK) << "the file at the name is not locked: the run holds the old one";
    EXPECT_EQ(held.l_pid, run);

    close(run_release[1]);
    waitpid(run, nullptr, 0);
    for (int fd : {holder_done[0], holder_done[1], holder_release[0], run_done[0], run_done[1], run_release[0]})
        close(fd);
}

// A run that opened the lock file just as it was moved aside and a new file put at its name locks the old file
// unopposed: it must see that the name names another file now and take the new file's lock instead.
TEST(ReaperRole, RunThatOpenedAReplacedFileTakesTheNewOne)
{
    mkdir(kDir.c_str(), 0700);
    int made = open(kLock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(made, 0);
    close(made);
    int run_done[2], run_release[2];
    ASSERT_EQ(pipe(run_done), 0);
    ASSERT_EQ(pipe(run_release), 0);
    pid_t run = -1;
    {
        const std::string fresh = kLock + ".fresh";
        rmtest::OpenPause pause(kLock, [&] {
            EXPECT_EQ(rename(kLock.c_str(), (kLock + ".aside").c_str()), 0);
            int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            EXPECT_GE(fd, 0);
            close(fd);
            EXPECT_EQ(rename(fresh.c_str(), kLock.c_str()), 0);
        });
        ASSERT_TRUE(pause.armed());
        run = start_child(run_done[1], run_release, take_role);
        EXPECT_EQ(read_byte(run_done[0]), 'y') << "the run did not take the role";
        EXPECT_TRUE(pause.fired()) << "the run never opened the old file";
    }
    struct flock held = lock_held_on(kLock);
    EXPECT_EQ(held.l_type, F_WRLCK) << "the file at the name is not locked: the run holds the old one";
    EXPECT_EQ(held.l_pid, run);

    close(run_release[1]);
    waitpid(run, nullptr, 0);
    for (int fd : {run_done[0], run_done[1], run_release[0]})
        close(fd);
}

} // namespace
