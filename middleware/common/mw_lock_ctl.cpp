// Whole-file fcntl write locks on lock files created with mode 0777.
#include "mw_lock_ctl.h"

#include "cmlog.h"
#include "mw_logging.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const mode_t kLockFileMode = 0777;

int lock_whole_file(int fd, int cmd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return fcntl(fd, cmd, &lock);
}

} // namespace

int init_lockfile(char *lockfile)
{
    MW_TRACE_ENTER();
    // Lock files almost always exist already. A new one gets its mode with fchmod, because the umask is
    // process-wide and other threads may be creating files of their own at the same time. Lock directories
    // are writable by every user whose documents are changed, so a symbolic link planted at a lock file's
    // name is never followed.
    int fd = open(lockfile, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = open(lockfile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
        if (fd >= 0 && fchmod(fd, kLockFileMode) != 0)
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s: cannot set the mode of the new lock file, errno %d", WVX_STRING,
                     lockfile, WVX_INT, errno);
        else if (fd < 0 && errno == EEXIST) // created by another process in between
            fd = open(lockfile, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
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
