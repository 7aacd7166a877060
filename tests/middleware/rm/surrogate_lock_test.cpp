// Surrogate locks and lock files: the lock file of a document, exclusion between threads and processes,
// a signal during the wait, and the failures.
#include "mw_lock_ctl.h"
#include "mw_md5.h"
#include "rm_locking.h"
#include "rm_test_support.h"
#include "../common/task_syscall.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

using namespace rmtest;

namespace {

std::string bucket_of(const std::string &path)
{
    KESTO_MD5_CTX ctx;
    md5_init(&ctx);
    md5_hash(&ctx, reinterpret_cast<const uint8_t *>(path.data()), static_cast<uint32_t>(path.size()), 1);
    char text[33];
    snprintf(text, sizeof text, "%08x", htonl(ctx.iv_aucSignature[0]));
    return std::string(text, 3);
}

// Another document path of the same bucket as path.
std::string same_bucket(const std::string &path)
{
    for (int i = 0;; i++) {
        std::string other = path + "-" + std::to_string(i);
        if (bucket_of(other) == bucket_of(path))
            return other;
    }
}

// The write end of the pipe through which the waiting child reports; its SIGALRM handler says 's'.
int report_fd = -1;
void on_alarm(int) { (void)!write(report_fd, "s", 1); }

// The next byte read from fd, or '?' at its end.
char next_report(int fd)
{
    char c = '?';
    return read(fd, &c, 1) == 1 ? c : '?';
}

} // namespace

TEST(SurrogateLock, LockFileOfDocument)
{
    test_dir("locks", "/c1");
    std::string lock_file = std::string(SURROGATE_LOCK_DIR) + "//c1/" + bucket_of("/c1/a");
    unlink(lock_file.c_str());
    int fd = procure_exclusive_access("/c1", "/c1/a");
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(stat(lock_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(release_exclusive_access(fd), 0);
    close(fd);
    // An existing lock file is opened, not created again.
    ino_t inode = st.st_ino;
    fd = procure_exclusive_access("/c1", "/c1/a");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(stat(lock_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    release_exclusive_access(fd);
    close(fd);

    Messages messages;
    EXPECT_EQ(procure_exclusive_access("/no-such-collection", "/no-such-collection/a"), -1);
    EXPECT_EQ(procure_exclusive_access(nullptr, "/c1/a"), -1);
    EXPECT_EQ(procure_exclusive_access("/c1", nullptr), -1);
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"9030E", "2600E", "2600E"}));
    EXPECT_EQ(release_exclusive_access(-1), -1);
}

// Should a lock directory ever be writable by others, a link planted at a lock file's name is refused, not followed.
TEST(SurrogateLock, LinkAtLockFileNameIsNotFollowed)
{
    test_dir("locks", "/c1");
    std::string lock_file = std::string(SURROGATE_LOCK_DIR) + "//c1/" + bucket_of("/c1/linked");
    std::string target = std::string(SURROGATE_LOCK_DIR) + "//c1/target";
    unlink(lock_file.c_str());
    int t = open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(t, 0);
    close(t);
    ASSERT_EQ(symlink(target.c_str(), lock_file.c_str()), 0);

    Messages messages;
    EXPECT_EQ(procure_exclusive_access("/c1", "/c1/linked"), -1);
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"9030E"}));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    unlink(lock_file.c_str());
    unlink(target.c_str());
}

TEST(SurrogateLock, SameBucketExcludesThreadsAndProcesses)
{
    test_dir("locks", kMount);
    std::string a = std::string(kMount) + "/locks/a";
    std::string b = same_bucket(a);
    int fd = procure_exclusive_access(kMount, a.c_str());
    ASSERT_GE(fd, 0);

    // Another process waits for the other document of the bucket; a signal does not end its wait. It says
    // 'w' before it waits, 's' from its signal handler, then 'g' once it has the lock ('f' if it failed).
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    if (child == 0) {
        report_fd = report[1];
        struct sigaction sa = {};
        sa.sa_handler = on_alarm; // no SA_RESTART: the signal interrupts the wait
        sigaction(SIGALRM, &sa, nullptr);
        int lock = init_lockfile(const_cast<char *>(
            (std::string(SURROGATE_LOCK_DIR) + "/" + kMount + "/" + bucket_of(b)).c_str()));
        (void)!write(report_fd, "w", 1);
        (void)!write(report_fd, get_lock(lock) == 0 ? "g" : "f", 1);
        _exit(0);
    }
    close(report[1]);
    ASSERT_EQ(next_report(report[0]), 'w');
    const std::string child_task = "/proc/" + std::to_string(child);
    auto child_reported = [&] {
        struct pollfd p = {report[0], POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    };
    EXPECT_TRUE(sleeps_in(child_task, SYS_fcntl, child_reported)) << "the child waits for the lock";
    kill(child, SIGALRM);
    EXPECT_EQ(next_report(report[0]), 's') << "the signal came while the child waited";

    // So does a thread of this process.
    std::atomic<pid_t> waiter_tid{0};
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        waiter_tid = gettid();
        int other = procure_exclusive_access(kMount, b.c_str());
        got = true;
        release_exclusive_access(other);
        close(other);
    });
    while (waiter_tid == 0)
        std::this_thread::yield();
    const std::string thread_task = "/proc/self/task/" + std::to_string(waiter_tid);
    EXPECT_TRUE(sleeps_in(thread_task, SYS_futex, [&] { return got.load(); })) << "the thread waits for the lock";
    EXPECT_FALSE(got);

    EXPECT_EQ(release_exclusive_access(fd), 0);
    close(fd);
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(next_report(report[0]), 'g') << "the child got the lock once it was free";
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A collection's lock directory is root's alone: no user can create or open a lock file there and so stall
// the collection's retention changes. A thread that acts for a user (its file-system identity switched, as
// attrfs does) still takes the lock, with the process's own identity.
TEST(SurrogateLock, LockDirectoryIsClosedToUsersButNotToThreadsActingForThem)
{
    std::string dir = std::string(SURROGATE_LOCK_DIR) + "/" + kMount;
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, 0u);
    std::string doc = std::string(kMount) + "/locks_user/doc";
    int fd = procure_exclusive_access(kMount, doc.c_str());
    ASSERT_GE(fd, 0);
    release_exclusive_access(fd);
    close(fd);
    std::string existing = dir + "/" + bucket_of(doc);
    std::string fresh = dir + "/" + (bucket_of(doc) == "fff" ? "ffe" : "fff");
    unlink(fresh.c_str());

    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(1001) != 0 || setuid(1001) != 0)
            _exit(250);
        int created = open(fresh.c_str(), O_RDWR | O_CREAT, 0777);
        int opened = open(existing.c_str(), O_RDWR);
        _exit(created < 0 && errno == EACCES && opened < 0 && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);

    std::thread acting([&] {
        setfsgid(1001);
        setfsuid(1001);
        int lock = procure_exclusive_access(kMount, doc.c_str());
        EXPECT_GE(lock, 0);
        EXPECT_EQ(setfsuid(static_cast<uid_t>(-1)), 1001) << "the thread's identity is restored";
        release_exclusive_access(lock);
        close(lock);
    });
    acting.join();
}
