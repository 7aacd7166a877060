// Asks the indexer to re-index a document by resetting its indexing attributes.
#include "mw_indexing_helper.h"

#include <cerrno>
#include <sys/xattr.h>

namespace
{

// True when replacing attr (of the open document fd, or of path when fd is -1) failed for a reason other
// than its absence.
bool reset_failed(const char *path, int fd, const char *attr, int *rc_errno)
{
    int rc = fd >= 0 ? fsetxattr(fd, attr, "0", 1, XATTR_REPLACE) : lsetxattr(path, attr, "0", 1, XATTR_REPLACE);
    if (rc == 0 || errno == ENODATA)
        return false;
    if (rc_errno != nullptr)
        *rc_errno = errno;
    return true;
}

int reset_both(const char *path, int fd, int *rc_errno)
{
    if (rc_errno != nullptr)
        *rc_errno = 0;
    bool level_failed = reset_failed(path, fd, "archive.INlevel", rc_errno);
    bool epoch_failed = reset_failed(path, fd, "archive.INepoch", rc_errno);
    return (level_failed ? -1 : 0) + (epoch_failed ? -2 : 0);
}

} // namespace

int flag_for_reindex(const char *path, int *rc_errno)
{
    return reset_both(path, -1, rc_errno);
}

int flag_for_reindex_fd(int fd, int *rc_errno)
{
    return reset_both(nullptr, fd, rc_errno);
}
