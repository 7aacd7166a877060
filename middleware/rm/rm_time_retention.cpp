// Time-based retention: an expiration time computed from a start and a duration, kept by the file system,
// explained by the attributes "archive.RMtmepoch" (start, written once) and "archive.RMtmduration".
//
// The only file-system change is the expiration time, written before the attributes that explain it, so
// no marker is needed: an interrupted request leaves an expiration whose duration attribute is missing or
// old, and the next identical request finds it not identical and completes it.
#include "retention.h"

#include "mw_ctimestr.h"
#include "retention_int.h"
#include "retention_int_xattr.h"
#include "rm_audit_event.h"
#include "rm_document.h"
#include "rm_log.h"

#include <cerrno>
#include <cstring>

namespace
{

// After the file system refused an earlier expiration with EINVAL: message 2607 and true when the current
// expiration is indeed later than the requested one.
bool refused_as_backdating(const char *path, int fd, time_t requested)
{
    time_t current = 0;
    if (getExpirationTime(fd, &current) != 0 || current <= requested)
        return false;
    char current_text[CTIMESTR_SIZE];
    char requested_text[CTIMESTR_SIZE];
    get_ctimestr(current, current_text);
    get_ctimestr(requested, requested_text);
    MW_MSG(WVX_LEVEL_ERROR, 2607, "%1s: Cannot backdate time-based retention. Current = %2s. Requested = %3s",
           WVX_STRING, path, WVX_STRING, current_text, WVX_STRING, requested_text);
    return true;
}

// What the document's attributes already hold of a request.
struct StoredRetention {
    bool start_stored = false;
    bool duration_stored = false;
    time_t duration = 0; // when duration_stored
};

// True when the stored start and duration already account for expiration: an expiration that equals
// the request's is then not the trace of an interrupted request.
bool explains(StoredRetention stored, time_t start, time_t expiration)
{
    bool saturated = false;
    return stored.start_stored && stored.duration_stored &&
           rm_expiration(start, stored.duration, &saturated) >= expiration;
}

// Writes the start (when none is stored) and the duration.
int write_attributes(const char *path, int fd, time_t new_duration, time_t start, StoredRetention stored)
{
    if (!stored.start_stored && set_xattr_time_epoch(path, fd, start, 0) != 0)
        return -1;
    return set_xattr_time_duration(path, fd, new_duration, 0);
}

// Sets the expiration and records the change; the document is open as fd and locked.
int apply_time_based_retention(const char *mount, const char *path, int fd, time_t new_duration, time_t start,
                               StoredRetention stored, time_t expiration)
{
    time_t current = 0;
    if (getExpirationTime(fd, &current) == 0) {
        if (current == expiration) {
            // An earlier request that ended between setting the expiration and writing its attributes left
            // them missing or older than the expiration; it is completed here. Otherwise nothing to do.
            if (explains(stored, start, expiration)) {
                RM_TRACE_MID("%s: expiration time is already %ld, nothing to do", WVX_STRING, path, WVX_LONG,
                             static_cast<long>(expiration));
                return 0;
            }
            RM_TRACE_MID("%s: expiration time is set, writing its missing attributes", WVX_STRING, path);
            return write_attributes(path, fd, new_duration, start, stored);
        }
        if (b_is_normal_ingestion && expiration < current) {
            RM_TRACE_MIN("Ignoring time-based expiration due to backdating during normal ingest.");
            return 0;
        }
    } else {
        RM_TRACE_MIN("%s: unable to read the current expiration time, errno %d", WVX_STRING, path, WVX_INT, errno);
    }
    rm_request_reindex(path, fd);
    if (audit_event(mount, path, EV_TIME_ATTEMPT) != 0)
        return -1;
    if (setExpirationTime(fd, expiration) != 0) {
        int err = errno;
        audit_event(mount, path, EV_TIME_FAILED);
        if (err == EINVAL && refused_as_backdating(path, fd, expiration))
            return 0;
        if (err != EINVAL)
            rm_msg_errno(2603, "%1s: Failed to set time-based expiration. Errno %2d: %3s", path, err);
        return -1;
    }
    audit_event(mount, path, EV_TIME_CONFIRM);
    RM_TRACE_MID("%s: time-based expiration set to %ld", WVX_STRING, path, WVX_LONG, static_cast<long>(expiration));
    return write_attributes(path, fd, new_duration, start, stored);
}

// False after message 2606 for a duration below -1 (forever).
bool valid_duration(const char *path, time_t duration)
{
    if (duration >= -1)
        return true;
    MW_MSG(WVX_LEVEL_ERROR, 2606, "%1s: Invalid time-based retention duration (%2ld) specified.", WVX_STRING, path,
           WVX_LONG, static_cast<long>(duration));
    return false;
}

int set_time_based_retention(const char *mount, const char *path, time_t new_duration, time_t epoch, bool to_lock)
{
    if (path == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    if (!valid_duration(path, new_duration))
        return -1;
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    return rm_set_time_based_retention(mount, path, doc.get(), new_duration, epoch, to_lock);
}

} // namespace

int rm_set_time_based_retention(const char *mount, const char *path, int fd, time_t new_duration, time_t epoch,
                                bool to_lock)
{
    if (!valid_duration(path, new_duration))
        return -1;
    time_t start = epoch == 0 ? time(nullptr) : epoch;

    StoredRetention stored;
    int found = 0;
    time_t stored_start = 0;
    if (get_xattr_time_epoch(path, fd, &stored_start, &found) != 0)
        return -1;
    if (found) {
        start = stored_start;
        stored.start_stored = true;
        time_t stored_duration = 0;
        // A failed read of the duration is not fatal: the request goes on as not identical.
        if (get_xattr_time_duration(path, fd, &stored_duration, &found) == 0 && found) {
            stored.duration_stored = true;
            stored.duration = stored_duration;
            if (stored_duration == new_duration) {
                RM_TRACE_MID("%s: Request to set identical time-based retention. Nothing to do.", WVX_STRING, path);
                return 0;
            }
        }
    }

    bool saturated = false;
    time_t expiration = rm_expiration(start, new_duration, &saturated);
    if (saturated && new_duration != -1)
        MW_MSG(WVX_LEVEL_WARN, 2000,
               "%1s: Time-based expiration will be out of range and therefore will be set to maximum time_t",
               WVX_STRING, path);
    else if (saturated)
        RM_TRACE_MID("%s: retention forever, expiration set to maximum time_t", WVX_STRING, path);

    SurrogateLock lock;
    if (to_lock && !lock.acquire(mount, path))
        return -1;
    return apply_time_based_retention(mount, path, fd, new_duration, start, stored, expiration);
}

int setTimeBasedRetention(const char *mount, const char *path, time_t duration, time_t epoch)
{
    return set_time_based_retention(mount, path, duration, epoch, true);
}

int setTimeBasedRetentionNoLock(const char *mount, const char *path, time_t duration, time_t epoch)
{
    return set_time_based_retention(mount, path, duration, epoch, false);
}
