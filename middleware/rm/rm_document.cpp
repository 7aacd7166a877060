// Opening documents, descriptor and lock ownership, and the expiration arithmetic of the retention
// operations.
#include "rm_document.h"

#include "mw_indexing_helper.h"
#include "mw_open_beneath.h"
#include "retention.h"
#include "rm_locking.h"
#include "rm_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int rm_open_document(const char *path)
{
    // O_NONBLOCK keeps a FIFO at the path from blocking the open; it is refused right after.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // err is fstat's errno, EINVAL for anything but a regular file (such as a directory or FIFO),
    // or 0. It is saved before close, which may change errno, and restored after.
    int err = fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int rm_open_document_or_report(const char *path)
{
    int fd = rm_open_document(path);
    if (fd < 0)
        rm_msg_errno(2601, "%1s: Unable to open file. Errno %2d: %3s", path, errno);
    return fd;
}

// Both arguments are checked here because mw_open_beneath resolves path relative to mount.
int rm_open_beneath_or_report(const char *mount, const char *path)
{
    if (mount == nullptr || path == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    int fd = mw_open_beneath(mount, path);
    if (fd < 0)
        rm_msg_errno(2601, "%1s: Unable to open file. Errno %2d: %3s", path, errno);
    return fd;
}

time_t rm_expiration(time_t start, time_t duration, bool *saturated)
{
    time_t sum = 0;
    *saturated = duration < 0 || __builtin_add_overflow(start, duration, &sum);
    return *saturated ? RM_TIME_MAX : sum;
}

void rm_request_reindex(const char *path, int fd)
{
    // During normal ingestion no reindex is requested at all.
    if (b_is_normal_ingestion)
        return;
    int rc_errno = 0;
    int rc = flag_for_reindex_fd(fd, &rc_errno);
    if (rc != 0) {
        char buf[256];
        RM_TRACE_MIN("Error flagging '%s' for reindexing: '%s': Error code: %d", WVX_STRING, path, WVX_STRING,
                     strerror_r(rc_errno, buf, sizeof buf), WVX_INT, rc);
    }
}

ScopedFd::~ScopedFd()
{
    if (fd_ >= 0)
        close(fd_);
}

SurrogateLock::~SurrogateLock()
{
    // The lock is released through fd_, so it must happen before the descriptor is closed.
    if (fd_ >= 0) {
        release_exclusive_access(fd_);
        close(fd_);
    }
}

bool SurrogateLock::acquire(const char *mount, const char *path)
{
    // On failure fd_ stays negative, so the destructor neither releases nor closes anything.
    fd_ = procure_exclusive_access(mount, path);
    if (fd_ < 0) {
        rm_msg_path(2651, "%s: Failed to get lock", path);
        return false;
    }
    return true;
}
