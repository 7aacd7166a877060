// Asks the indexer to re-index a document by resetting its indexing attributes.
#include "mw_indexing_helper.h"

#include <cerrno>
#include <sys/xattr.h>

namespace
{

// True when replacing attr failed for a reason other than its absence.
bool reset_failed(const char *path, const char *attr, int *rc_errno)
{
    if (lsetxattr(path, attr, "0", 1, XATTR_REPLACE) == 0 || errno == ENODATA)
        return false;
    if (rc_errno != nullptr)
        *rc_errno = errno;
    return true;
}

} // namespace

int flag_for_reindex(const char *path, int *rc_errno)
{
    if (rc_errno != nullptr)
        *rc_errno = 0;
    bool level_failed = reset_failed(path, "archive.INlevel", rc_errno);
    bool epoch_failed = reset_failed(path, "archive.INepoch", rc_errno);
    return (level_failed ? -1 : 0) + (epoch_failed ? -2 : 0);
}
