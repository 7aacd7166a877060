// Commit: makes a document immutable, and the read-backs of the immutable flag and the expiration time.
#include "retention.h"

#include "retention_int.h"
#include "rm_audit_event.h"
#include "rm_document.h"
#include "rm_log.h"

#include <cerrno>
#include <sys/stat.h>

namespace
{

// The immutable flag; a failed query counts as not immutable.
bool is_immutable(int fd)
{
    // Both a failed query and a zero flag give false.
    int immutable = 0;
    return getImmutable(fd, &immutable) == 0 && immutable != 0;
}

} // namespace

int commit(const char *mount, const char *path)
{
    // Opened beneath the collection mount; the descriptor is closed when doc leaves scope on every
    // return path.
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    int immutable = 0;
    // A failed query does not stop the commit, which then proceeds as if not committed; an already
    // immutable document returns 0 without recording any audit event.
    if (getImmutable(doc.get(), &immutable) != 0) {
        RM_TRACE_MIN("%s: unable to tell if file was previously committed. Assuming not for safety.", WVX_STRING, path);
    } else if (immutable) {
        return 0;
    }
    struct stat st;
    // The mode is read before the ATTEMPT event, so a stat failure stops the commit with nothing
    // recorded or changed.
    if (fstat(doc.get(), &st) != 0) {
        rm_msg_errno(2602, "%s: Unable to stat file. Errno %2d: %3s", path, errno);
        return -1;
    }
    // The ATTEMPT must be recorded before the first change; failure here leaves the document
    // untouched.
    if (audit_event(mount, path, EV_COMMIT_ATTEMPT) != 0)
        return -1;
    // Clears every write bit and keeps the rest, e.g. 0644 & ~0222 = 0444. Failures of this and of
    // setImmutable are only traced, because the read-back below decides the outcome.
    if (fchmod(doc.get(), st.st_mode & ~static_cast<mode_t>(0222)) != 0)
        RM_TRACE_MIN("%s: unable to remove the write permissions, errno %d", WVX_STRING, path, WVX_INT, errno);
    if (setImmutable(doc.get()) != 0)
        RM_TRACE_MIN("%s: unable to set the immutable bit, errno %d", WVX_STRING, path, WVX_INT, errno);
    // Success is judged by reading the flag back, so a failed chmod alone does not fail the commit
    // while a missing immutable flag does.
    if (is_immutable(doc.get())) {
        audit_event(mount, path, EV_COMMIT_CONFIRM);
        return 0;
    }
    rm_msg_path(2642, "%1s: Failed to commit file.", path);
    audit_event(mount, path, EV_COMMIT_FAILED);
    return -1;
}

int isCommitted(const char *path, int *is_immutable)
{
    if (path == nullptr || is_immutable == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    *is_immutable = 0;
    ScopedFd doc(rm_open_document_or_report(path));
    if (doc.get() < 0)
        return -1;
    // *is_immutable was zeroed before the open, so every failure return leaves it 0.
    if (getImmutable(doc.get(), is_immutable) != 0) {
        rm_msg_errno(2643, "%1s: Failed to get the immutable bit. Errno %2d: %3s", path, errno);
        return -1;
    }
    return 0;
}

int getMinimumRetention(const char *path, time_t *exp)
{
    if (path == nullptr || exp == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    ScopedFd doc(rm_open_document_or_report(path));
    if (doc.get() < 0)
        return -1;
    if (getExpirationTime(doc.get(), exp) != 0) {
        rm_msg_errno(2612, "%1s: Failed to get expiration time. Errno %2d: %3s", path, errno);
        return -1;
    }
    return 0;
}
