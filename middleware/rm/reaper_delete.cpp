// Deleting one expired document beneath its collection mount and recording the outcome as an audit event.
//
// The list comes from outside the system, so a path is deleted only when it names a regular file beneath
// the collection mount: it must begin with the mount and "/", and its directories are resolved from the
// mount following no symbolic link and no "..". Anything else is a failed deletion. The cluster file
// system itself refuses to delete a document whose retention has not expired.
#include "reaper.h"

#include "cmlog.h"
#include "mw_logging.h"
#include "mw_open_beneath.h"
#include "rm_audit.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kComponent[] = "DOCUMENT EXPIRER";
const char kConfirmEvent[] = "QDO_EVENT_EXT_DELETE_EXPIRED_DOCUMENT_CONFIRM";
const char kFailedEvent[] = "QDO_EVENT_EXT_DELETE_EXPIRED_DOCUMENT_FAILED";

// Whether a component of path is "..": such a path is refused even where it stays beneath the mount.
bool has_dot_dot(const char *path)
{
    for (const char *p = path; *p != '\0';) {
        const char *end = strchrnul(p, '/');
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return true;
        p = *end == '/' ? end + 1 : end;
    }
    return false;
}

// Removes the regular file path beneath mount. Returns 0, or the errno of the failure.
int unlink_beneath(const char *mount, const char *path)
{
    if (has_dot_dot(path))
        return EXDEV;
    const char *name = nullptr;
    int dir = mw_open_parent_beneath(mount, path, &name);
    if (dir < 0)
        return errno;
    struct stat st;
    int err = 0;
    if (*name == '\0') // a path ending in a slash names a directory
        err = EISDIR;
    else if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        err = errno;
    else if (S_ISLNK(st.st_mode))
        err = ELOOP;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (unlinkat(dir, name, 0) != 0)
        err = errno;
    close(dir);
    return err;
}

// Records event for path; sets *event_lost after message 2657 when it cannot be recorded.
void record(const char *mount, const char *path, const char *event, int *event_lost)
{
    if (audit_external_event(mount, path, const_cast<char *>(kComponent), const_cast<char *>(event), nullptr) == 0)
        return;
    MW_MSG(WVX_LEVEL_ERROR, 2657, "%1s: Failed to audit event '%2s'", WVX_STRING, path, WVX_STRING, event);
    *event_lost = 1;
}

} // namespace

int delete_expired_file(const char *mount, const char *path, int *event_lost)
{
    int err = unlink_beneath(mount, path);
    if (err == 0) {
        record(mount, path, kConfirmEvent, event_lost);
        return 0;
    }
    if (err == ENOENT)
        return 0;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "unlink failed (errno %d: '%s') for '%s'\n", WVX_INT, err, WVX_STRING,
             strerror(err), WVX_STRING, path);
    record(mount, path, kFailedEvent, event_lost);
    return -1;
}
