// Whole-file fcntl write locks on lock files of the program's own user (mode 0600): waiting for them,
// releasing them, and the non-blocking tests that decide whether a program is the one instance of its kind.
//
// A lock file that others could open would let any user hold a read lock that keeps the program waiting or
// out; a file of ours left looser by an earlier version is narrowed to 0600 when it is opened.
//
// The tests make a lock file's directory with mkdir(2) one component at a time, as `mkdir -p` makes it, so a
// name holding quotes, blanks or shell syntax is made literally and nothing is run.
#include "mw_lock_ctl.h"

#include "cmlog.h"
#include "mw_logging.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const mode_t kLockFileMode = 0600;

int lock_whole_file(int fd, int cmd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return fcntl(fd, cmd, &lock);
}

const mode_t kLockDirMode = 0777; // under the caller's umask, as mkdir -p makes it

// Makes every directory of dir that is missing, from the top down. Failures are not examined: a directory
// that cannot be made shows when the lock file cannot be opened.
void make_directories(const std::string &dir)
{
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
        mkdir(dir.substr(0, slash).c_str(), kLockDirMode);
    mkdir(dir.c_str(), kLockDirMode);
}

// Makes the directory part of path when the path has a slash after its first character.
// Returns -1 after message 9000 when the directory's name cannot be formed.
int make_lock_directory(const char *path)
{
    const char *last_slash = strrchr(path, '/');
    if (last_slash == nullptr || last_slash == path)
        return 0;
    std::string dir;
    try {
        dir.assign(path, static_cast<size_t>(last_slash - path));
        // The trace keeps the form of the command that `mkdir -p` users know.
        std::string command = "mkdir -p \"" + dir + "/\"";
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Execute mkdir command: %s", WVX_STRING, command.c_str());
        make_directories(dir);
    } catch (const std::bad_alloc &) {
        MW_MSG(WVX_LEVEL_ERROR, 9000, "Unable to allocate memory to generate mkdir command of directory '%1s'",
               WVX_STRING, dir.c_str());
        return -1;
    }
    return 0;
}

} // namespace

int init_lockfile(char *lockfile)
{
    MW_TRACE_ENTER();
    // Lock files almost always exist already. A new one gets its mode with fchmod, because the umask is
    // process-wide and other threads may be creating files of their own at the same time. A symbolic link
    // at a lock file's name is never followed, should a lock directory ever be writable by others.
    int fd = open(lockfile, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = open(lockfile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
        if (fd >= 0 && fchmod(fd, kLockFileMode) != 0)
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s: cannot set the mode of the new lock file, errno %d", WVX_STRING,
                     lockfile, WVX_INT, errno);
        else if (fd < 0 && errno == EEXIST) // created by another process in between
            fd = open(lockfile, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 07777) != kLockFileMode && fchmod(fd, kLockFileMode) != 0)
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s: cannot narrow the mode of the lock file, errno %d", WVX_STRING, lockfile,
                 WVX_INT, errno);
    if (fd < 0)
        MW_MSG(WVX_LEVEL_ERROR, 9030, "Unable to open file %1s for advisory locking: errno - %2d", WVX_STRING, lockfile,
               WVX_INT, errno);
    MW_TRACE_EXIT();
    return fd;
}

int get_lock(int fd)
{
    while (lock_whole_file(fd, F_SETLKW, F_WRLCK) != 0) {
        if (errno != EINTR) {
            MW_MSG(WVX_LEVEL_ERROR, 9020, "Unexpected error from fcntl during advisory locking for fd %1d: errno - %2d",
                   WVX_INT, fd, WVX_INT, errno);
            return -1;
        }
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "received a signal. trying to get lock again.");
    }
    return 0;
}

int release_lock(int fd)
{
    while (lock_whole_file(fd, F_SETLK, F_UNLCK) != 0) {
        if (errno != EINTR) {
            MW_MSG(WVX_LEVEL_ERROR, 9025,
                   "Unexpected error from fcntl during advisory lock release for fd %1d: errno - %2d", WVX_INT, fd,
                   WVX_INT, errno);
            return -1;
        }
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "received a signal. trying to release lock again");
    }
    return 0;
}

int test_and_get_lock(int fd)
{
    MW_TRACE_ENTER();
    int result = 0;
    while (lock_whole_file(fd, F_SETLK, F_WRLCK) != 0) {
        if (errno == EINTR) {
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "received a signal. trying to get lock again.");
            continue;
        }
        if (errno == EACCES || errno == EAGAIN) {
            result = 1;
        } else {
            MW_MSG(WVX_LEVEL_ERROR, 9020, "Unexpected error from fcntl during advisory locking for fd %1d: errno - %2d",
                   WVX_INT, fd, WVX_INT, errno);
            result = -1;
        }
        break;
    }
    MW_TRACE_EXIT();
    return result;
}

int test_and_get_lockfile(const char *orig_filename, int *lock_fd)
{
    MW_TRACE_ENTER();
    *lock_fd = -1;
    char *filename = strdup(orig_filename);
    if (filename == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 9015, "Unable to allocate memory to duplicate lock filename: '%1s'", WVX_STRING,
               orig_filename);
        MW_TRACE_EXIT();
        return -1;
    }
    int result = make_lock_directory(filename);
    if (result == 0) {
        *lock_fd = init_lockfile(filename);
        if (*lock_fd < 0) {
            MW_MSG(WVX_LEVEL_ERROR, 9005, "Unable to initialize lockfile '%1s'", WVX_STRING, filename);
            result = -1;
        } else {
            result = test_and_get_lock(*lock_fd);
            if (result < 0) {
                MW_MSG(WVX_LEVEL_ERROR, 9010, "Unable to test and get lockfile '%1s'", WVX_STRING, filename);
                close(*lock_fd);
                *lock_fd = -1;
            }
        }
    }
    free(filename);
    MW_TRACE_EXIT();
    return result;
}
