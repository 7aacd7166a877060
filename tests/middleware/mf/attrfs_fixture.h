// attrfs mounted inside the sandbox over the collection /vemk_collections/c1, for the tests that use the
// file system: the daemon runs in the foreground as a child of the test and is unmounted at the end.
#ifndef ATTRFS_FIXTURE_H
#define ATTRFS_FIXTURE_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace attrfs_test {

const std::string kBin = "/opt/osprel/vemk/bin/";
const std::string kCol = "/vemk_collections/c1";
const std::string kMnt = "/tmp/mfmnt";
const std::string kStaging = kCol + "/utility/mf_temp";
const std::string kRawLog = kCol + "/utility/raw_logs/node1.rawlog";
const std::string kMsgLog = "/vemk_utility/log/KWZID/mf/" + kCol + "/node1/logs/mf_log.txt";
const std::string kEmpty = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n\n<fields>\n\n\n</fields>\n";
// While this FIFO exists, every application of a written metafile waits on it (VEMK_MF_PAUSE_BEFORE_APPLY).
const std::string kPause = "/tmp/attrfs_pause";

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_host(const std::string &path, const std::string &text, mode_t mode = 0644, uid_t uid = 0)
{
    unlink(path.c_str());
    std::ofstream(path, std::ios::binary) << text;
    chown(path.c_str(), uid, uid);
    chmod(path.c_str(), mode);
}

// The path of a host file as seen through the mount.
inline std::string via(const std::string &host) { return kMnt + host; }

// Writes text to path in one write after opening it with truncation; 0 or the errno of the failure.
inline int write_metafile(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return errno;
    ssize_t n = write(fd, text.data(), text.size());
    int err = n == static_cast<ssize_t>(text.size()) ? 0 : (n < 0 ? errno : EIO);
    close(fd);
    return err;
}

// A metafile whose fields are body (the current system fields must be part of it where they exist).
inline std::string metafile(const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n\n<fields>\n\n" + body + "\n</fields>\n";
}

inline std::string host_xattr(const std::string &path, const std::string &name)
{
    char value[2048];
    ssize_t n = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
    return n < 0 ? "(absent)" : std::string(value, static_cast<size_t>(n));
}

// Runs fn in a child process under uid (group uid too) with the supplementary groups groups; its result, or
// -1 when the child failed.
inline int as_user(uid_t uid, const std::function<int()> &fn, const std::vector<gid_t> &groups = {})
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            _exit(250);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs attrfs with args; its exit status, with standard error in *err.
inline int run_attrfs(const std::vector<std::string> &args, std::string *err)
{
    std::string out = "/tmp/attrfs.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        std::vector<char *> argv;
        std::string prog = kBin + "attrfs";
        argv.push_back(prog.data());
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    *err = read_file(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The mounted file system, shared by the tests of a suite.
class AttrfsMount : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mkdir(kMnt.c_str(), 0755);
        struct stat before;
        stat(kMnt.c_str(), &before);
        unlink(kPause.c_str());
        daemon_ = fork();
        if (daemon_ == 0) {
            // Started with groups of its own, as from a root shell: none of them may count for a caller.
            const gid_t groups[] = {0, 10};
            setgroups(2, groups);
            setenv("VEMK_MF_PAUSE_BEFORE_APPLY", kPause.c_str(), 1);
            std::string prog = kBin + "attrfs";
            execl(prog.c_str(), "attrfs", kMnt.c_str(), "-f", "-o", ("colmnt=" + kCol + ",allow_other").c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        // A loaded machine (two cores, sanitizers, parallel tests) can take many seconds to start the daemon.
        for (int i = 0; i < kMountWaitSteps; i++) {
            struct stat now;
            if (stat(kMnt.c_str(), &now) == 0 && now.st_dev != before.st_dev)
                return;
            int status = 0;
            if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
                daemon_ = -1;
                FAIL() << "attrfs ended before it mounted: " << status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        FAIL() << "attrfs did not mount";
    }
    // Unmounts and reaps the daemon. A mount that stays busy (or never came) is detached and the daemon
    // ended, so a failed suite reports its failure instead of waiting for the daemon forever.
    static void TearDownTestSuite()
    {
        if (daemon_ < 0)
            return;
        bool unmounted = false;
        for (int i = 0; i < 40 && !unmounted; i++) {
            unmounted = umount(kMnt.c_str()) == 0;
            if (!unmounted)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!unmounted) {
            umount2(kMnt.c_str(), MNT_DETACH);
            kill(daemon_, SIGTERM);
        }
        int status = -1;
        waitpid(daemon_, &status, 0);
        daemon_ = -1;
        EXPECT_TRUE(unmounted) << "attrfs could not be unmounted";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    static constexpr int kMountWaitSteps = 2400; // 60 s in steps of 25 ms
    static pid_t daemon_;
};

inline pid_t AttrfsMount::daemon_ = -1;

} // namespace attrfs_test

#endif
