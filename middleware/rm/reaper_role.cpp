// The collection's expirer role: one reaper per collection in the cluster, decided by the write lock on
// "<mount>/locks/document_expirer" on the collection's cluster file system.
//
// A newer run waits for the lock; the running one releases it at every hand-over point and tests it again.
// Finding it taken, the older run stops, so a fresh list wins. A waiting run makes itself known with a
// shared lock on "<mount>/locks/document_expirer.waiting", held from just before it waits until it holds the
// role. The running run gives the released lock time only while someone is known to wait, and only as long
// as it takes to be taken (at most a second): with no newer run in sight, a hand-over point costs no wait.
//
// The lock file and its directory belong to the program's own user alone (0600 in 0700): a user who could
// open the lock file could hold its lock and stall every expiry of the collection. A directory or lock file
// left from a time when they were open to all is taken back: the directory's mode is set, and a lock file
// that is not a plain 0600 file of ours is replaced, so a lock held on it by anyone keeps no run out.
#include "reaper.h"

#include "cmlog.h"
#include "mw_lock_ctl.h"
#include "mw_logging.h"
#include "mw_own_lockfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longest lock path, in characters; a longer one is never cut (it would name another file).
const int kLockPathMax = 1023;
const long kOfferNanoseconds = 1000000000L; // longest time a known waiting run gets to take the released lock
const long kOfferPollNanoseconds = 1000000L; // between looks at whether it has taken it
const char kWaitingSuffix[] = ".waiting";     // the file waiting runs hold shared locks on
const mode_t kRoleDirMode = 0700;

// Opens the lock directory dir, making it when missing; it must be a directory of ours (never reached through
// a symbolic link), and gets kRoleDirMode. The descriptor, or -1 with errno.
int open_role_dir(const std::string &dir)
{
    if (mkdir(dir.c_str(), kRoleDirMode) != 0 && errno != EEXIST)
        return -1;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
                    ((st.st_mode & 07777) != kRoleDirMode && fchmod(fd, kRoleDirMode) != 0))) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Whether the path lock still names the file open on fd.
bool names_locked_file(const char *lock, int fd)
{
    const char *slash = strrchr(lock, '/');
    int dir_fd = open_role_dir(std::string(lock, static_cast<size_t>(slash - lock)));
    bool current = dir_fd >= 0 && mw_names_open_file(dir_fd, slash + 1, fd) == 1;
    if (dir_fd >= 0)
        close(dir_fd);
    return current;
}

// test_and_get_lockfile for the role's lock file at lock: 0 taken, 1 held by another run (the descriptor is
// open in *lock_fd in both cases), -1 on error (*lock_fd -1, nothing open).
// After the lock is taken or found held, the name must still name the locked file: when a replacement has
// put another file there in between, the descriptor is closed and the whole is done again, so that two runs
// never hold the locks of two different files.
int test_and_get_role_lock(const char *lock, int *lock_fd)
{
    *lock_fd = -1;
    const char *slash = strrchr(lock, '/');
    const std::string dir(lock, static_cast<size_t>(slash - lock));
    const int kTries = 3; // each retry follows a replacement, which an old lock file needs once
    for (int i = 0; i < kTries; ++i) {
        int fd = -1;
        int dir_fd = open_role_dir(dir);
        if (dir_fd >= 0) {
            fd = mw_open_own_lockfile_at(dir_fd, slash + 1);
            close(dir_fd);
        }
        if (fd < 0)
            break;
        int result = test_and_get_lock(fd);
        bool current = result < 0 || names_locked_file(lock, fd);
        if (result < 0) {
            MW_MSG(WVX_LEVEL_ERROR, 9010, "Unable to test and get lockfile '%1s'", WVX_STRING, lock);
            close(fd);
            return -1;
        }
        if (current) {
            *lock_fd = fd;
            return result;
        }
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "'%s' was replaced while its lock was taken; opening it again.", WVX_STRING,
                 lock);
        close(fd);
        errno = EAGAIN;
    }
    MW_MSG(WVX_LEVEL_ERROR, 9005, "Unable to initialize lockfile '%1s'", WVX_STRING, lock);
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "'%s' cannot be used as the role's lock file: errno %d", WVX_STRING, lock,
             WVX_INT, errno);
    return -1;
}

// The expirer lock's descriptor, -1 while none is open.
int runone_lock_fd = -1;

// Forms the expirer lock path of colmount into path; false when it does not fit.
bool expirer_lock(const char *colmount, char (&path)[kLockPathMax + 1])
{
    int n = snprintf(path, sizeof path, "%s/locks/%s", colmount, "document_expirer");
    return n >= 0 && n + static_cast<int>(sizeof kWaitingSuffix) - 1 <= kLockPathMax;
}

// The file of waiting runs beside the role's lock file, a plain 0600 file of ours like it; -1 on error.
int open_waiting_file(const char *lock)
{
    std::string path = std::string(lock) + kWaitingSuffix;
    const char *slash = strrchr(path.c_str(), '/');
    int dir_fd = open_role_dir(path.substr(0, static_cast<size_t>(slash - path.c_str())));
    if (dir_fd < 0)
        return -1;
    int fd = mw_open_own_lockfile_at(dir_fd, slash + 1);
    close(dir_fd);
    return fd;
}

// Takes (F_SETLK) or tests (F_GETLK for a write lock) the whole-file lock of fd. For F_GETLK, the result is
// 1 when another process holds a conflicting lock, 0 when none does.
int whole_file_lock(int fd, int cmd, short type)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    int rc;
    while ((rc = fcntl(fd, cmd, &fl)) != 0 && errno == EINTR) {
    }
    if (rc != 0)
        return -1;
    return cmd == F_GETLK ? (fl.l_type != F_UNLCK ? 1 : 0) : 0;
}

// Whether another process holds a lock on fd's file that a write lock would conflict with.
bool locked_by_another(int fd)
{
    return fd >= 0 && whole_file_lock(fd, F_GETLK, F_WRLCK) == 1;
}

// After the release of the role's lock: while a newer run is known to wait and has not yet taken the lock,
// gives it the time it needs, up to kOfferNanoseconds.
void give_waiting_run_time(const char *lock)
{
    int waiting = open_waiting_file(lock);
    const struct timespec poll = {0, kOfferPollNanoseconds};
    for (long waited = 0; waited < kOfferNanoseconds && locked_by_another(waiting) &&
                          !locked_by_another(runone_lock_fd);
         waited += kOfferPollNanoseconds)
        nanosleep(&poll, nullptr);
    if (waiting >= 0)
        close(waiting);
}

// Waits for the role's lock on runone_lock_fd, known meanwhile as a waiting run. Returns get_lock's result.
int wait_for_role(const char *lock)
{
    int waiting = open_waiting_file(lock);
    if (waiting >= 0 && whole_file_lock(waiting, F_SETLK, F_RDLCK) != 0) {
        close(waiting);
        waiting = -1;
    }
    int rc = get_lock(runone_lock_fd);
    if (waiting >= 0)
        close(waiting); // drops the shared lock: this run waits no more
    return rc;
}

} // namespace

int supercede_processes(const char *colmount)
{
    char lock[kLockPathMax + 1];
    if (!expirer_lock(colmount, lock)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "Unable to determine if document expirer is already running for this collection using '%s'.",
                 WVX_STRING, colmount);
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID,
             "Checking if document expirer is already running for this collection using '%s'.", WVX_STRING, lock);
    const int kTries = 3; // a retry follows a replacement of the lock file during the wait
    for (int i = 0; i < kTries; ++i) {
        switch (test_and_get_role_lock(lock, &runone_lock_fd)) {
        case 0:
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "This document expirer has started and acquired an advisory lock on '%s'.",
                     WVX_STRING, lock);
            return 0;
        case 1:
            if (wait_for_role(lock) != 0) {
                MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                         "Unable to supercede document expirer that is already running for this collection using "
                         "'%s'.",
                         WVX_STRING, lock);
                return -1;
            }
            if (!names_locked_file(lock, runone_lock_fd)) {
                close(runone_lock_fd);
                runone_lock_fd = -1;
                continue;
            }
            MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                     "Superceded document expirer that is already running for this collection using '%s'.",
                     WVX_STRING, lock);
            return 0;
        default:
            break;
        }
        break;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN,
             "Unable to determine if document expirer is already running for this collection using '%s'.",
             WVX_STRING, lock);
    return -1;
}

int offer_to_be_superceded(const char *colmount)
{
    char lock[kLockPathMax + 1];
    if (!expirer_lock(colmount, lock))
        return -1;
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Offering to be superceded by newer document expirer for this collection using '%s'.",
             WVX_STRING, lock);
    if (release_lock(runone_lock_fd) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to release lock '%s'.", WVX_STRING, lock);
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN,
             "This document expirer has offered to be superceded by releasing the advisory lock on '%s'.", WVX_STRING,
             lock);
    give_waiting_run_time(lock);
    close(runone_lock_fd);
    runone_lock_fd = -1;
    switch (test_and_get_role_lock(lock, &runone_lock_fd)) {
    case 0:
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "This document expirer has NOT been superceded by a newer one as determined by acquiring an advisory "
                 "lock on '%s'.",
                 WVX_STRING, lock);
        return 0;
    case 1:
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "This document expirer has been superceded by a newer one as determined by acquiring an advisory "
                 "lock on '%s'.",
                 WVX_STRING, lock);
        return 1;
    default:
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "Unable to determine if newer document expirer is already running for this collection using '%s'.",
                 WVX_STRING, lock);
        return -1;
    }
}
