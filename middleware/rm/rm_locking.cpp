// Surrogate locks: a cluster-wide fcntl lock on the document's lock file, held together with an
// in-process lock on the same file.
//
// POSIX record locks belong to the process, so two threads would both "hold" one, and closing any
// descriptor of the lock file drops it for every thread. The in-process table therefore admits one thread
// per lock file at a time, and a lock file is only ever open in the thread that holds its entry: on
// release the descriptor is first pointed away from the lock file (so the caller's close touches nothing),
// and only then is the next thread admitted.
#include "rm_locking.h"

#include "mw_lock_ctl.h"
#include "mw_md5.h"
#include "rm_log.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/fsuid.h>
#include <unistd.h>

namespace
{

// Lock files held by threads of this process, and which descriptor holds which.
class LockTable
{
public:
    // Waits until no other thread of the process holds lock_file, then holds it.
    void acquire(const std::string &lock_file)
    {
        std::unique_lock<std::mutex> guard(mu_);
        cv_.wait(guard, [&] { return held_.count(lock_file) == 0; });
        held_[lock_file] = -1;
    }

    void attach(const std::string &lock_file, int fd)
    {
        std::lock_guard<std::mutex> guard(mu_);
        held_[lock_file] = fd;
        by_fd_[fd] = lock_file;
    }

    // The lock file held through fd, or "" when fd is not a descriptor of this table.
    std::string name_of(int fd)
    {
        std::lock_guard<std::mutex> guard(mu_);
        auto it = by_fd_.find(fd);
        return it != by_fd_.end() ? it->second : std::string();
    }

    // Gives up lock_file and admits the next thread waiting for it.
    void release(const std::string &lock_file)
    {
        {
            std::lock_guard<std::mutex> guard(mu_);
            auto held = held_.find(lock_file);
            if (held == held_.end())
                return;
            by_fd_.erase(held->second);
            held_.erase(held);
        }
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, int> held_; // lock file -> descriptor (-1 while being opened)
    std::map<int, std::string> by_fd_;
};

LockTable &lock_table()
{
    static LockTable table;
    return table;
}

// The first three hexadecimal digits of the MD5 of the document path.
void generate_surrogate_name(const char *fn, char bucket[4])
{
    KESTO_MD5_CTX ctx;
    md5_init(&ctx);
    md5_hash(&ctx, reinterpret_cast<const uint8_t *>(fn), static_cast<uint32_t>(strlen(fn)), 1);
    char digest[33];
    snprintf(digest, sizeof digest, "%08x%08x%08x%08x", htonl(ctx.iv_aucSignature[0]), htonl(ctx.iv_aucSignature[1]),
             htonl(ctx.iv_aucSignature[2]), htonl(ctx.iv_aucSignature[3]));
    memcpy(bucket, digest, 3);
    bucket[3] = '\0';
}

// The process's own file-system identity for the guard's lifetime. A lock belongs to the program, not to the
// user it acts for: a daemon that has taken on a caller's identity on this thread (attrfs) still opens lock
// files as itself, so lock directories can stay closed to users. Per thread, like the identity it sets aside.
class OwnFsIdentity
{
public:
    OwnFsIdentity() : prev_gid_(setfsgid(getegid())), prev_uid_(setfsuid(geteuid())) {}
    ~OwnFsIdentity()
    {
        setfsuid(static_cast<uid_t>(prev_uid_));
        setfsgid(static_cast<gid_t>(prev_gid_));
    }
    OwnFsIdentity(const OwnFsIdentity &) = delete;
    OwnFsIdentity &operator=(const OwnFsIdentity &) = delete;

private:
    int prev_gid_;
    int prev_uid_;
};

} // namespace

int procure_exclusive_access(const char *mount, const char *fn)
{
    if (mount == nullptr || fn == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    char bucket[4];
    generate_surrogate_name(fn, bucket);
    std::string lock_file = std::string(SURROGATE_LOCK_DIR) + "/" + mount + "/" + bucket;

    lock_table().acquire(lock_file);
    int fd = -1;
    {
        OwnFsIdentity own;
        fd = init_lockfile(const_cast<char *>(lock_file.c_str()));
    }
    if (fd < 0) {
        lock_table().release(lock_file);
        return -1;
    }
    if (get_lock(fd) != 0) {
        close(fd);
        lock_table().release(lock_file);
        return -1;
    }
    lock_table().attach(lock_file, fd);
    return fd;
}

int release_exclusive_access(int locked_fd)
{
    if (locked_fd == -1)
        return -1;
    release_lock(locked_fd); // a failure has been logged; the close below drops the lock in any case
    std::string lock_file = lock_table().name_of(locked_fd);
    if (lock_file.empty())
        return 0;
    // Point the descriptor at /dev/null: this closes the lock file while this thread still holds it, and
    // leaves the caller a descriptor whose close is harmless.
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd >= 0) {
        dup3(null_fd, locked_fd, O_CLOEXEC);
        close(null_fd);
    }
    lock_table().release(lock_file);
    return 0;
}
