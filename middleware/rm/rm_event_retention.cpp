// Event-based retention: a duration ("archive.RMeventduration") that starts when the event is triggered
// ("archive.RMeventepoch"). Until then the document is kept indefinitely; the trigger sets the expiration
// to trigger time + duration and ends indefinite retention unless holds remain. A duration below zero means
// forever in every comparison, so forever is never shortened where shortening is refused.
#include "retention.h"

#include "mw_ctimestr.h"
#include "retention_int.h"
#include "retention_int_xattr.h"
#include "rm_audit_event.h"
#include "rm_document.h"
#include "rm_log.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace
{

// Any negative duration counts as forever, not only -1.
bool is_forever(time_t duration)
{
    return duration < 0;
}

// Every pair of negative durations counts as identical, e.g. -1 and -5.
bool same_duration(time_t a, time_t b)
{
    return is_forever(a) ? is_forever(b) : a == b;
}

// Forever is never shorter, and any finite duration is shorter than forever: requested 100 against
// current -1 is shorter; requested -1 against current 100 is not.
bool is_shorter(time_t requested, time_t current)
{
    return !is_forever(requested) && (is_forever(current) || requested < current);
}

void warn_trigger_out_of_range(const char *path)
{
    MW_MSG(WVX_LEVEL_WARN, 2001,
           "%1s: Event has been triggered. Expiration will be out of range and therefore will be set to "
           "maximum time_t",
           WVX_STRING, path);
}

// Changes an existing duration; the document is open as fd, locked and marked.
int _modifyeventduration(const char *mount, const char *path, int fd, time_t new_duration, time_t old_duration)
{
    // An identical duration changes nothing and records no audit event.
    if (same_duration(new_duration, old_duration)) {
        RM_TRACE_MID("%s: Request to set identical event-based duration. Nothing to do.", WVX_STRING, path);
        return 0;
    }
    // A shortening request succeeds without change during normal ingestion; otherwise the
    // compliance mode decides, and a mode that cannot be read fails the request.
    if (is_shorter(new_duration, old_duration)) {
        if (b_is_normal_ingestion) {
            RM_TRACE_MIN("%s: Ignoring shorter event-based duration during normal ingest.", WVX_STRING, path);
            return 0;
        }
        int mode = 0;
        if (showRegime(path, &mode) != 0) {
            RM_TRACE_MIN("Unable to verify compliance mode. Failing event-based backdate attempt.");
            return -1;
        }
        // Mode 1 refuses the shortening with message 2617 yet returns 0, so the caller still
        // removes the marker; any other mode lets the shortening go ahead.
        if (mode == 1) {
            MW_MSG(WVX_LEVEL_ERROR, 2617,
                   "%1s: Backdating event-based retention. Current duration = %2d. Requested duration = %3d",
                   WVX_STRING, path, WVX_INT, static_cast<int>(old_duration), WVX_INT, static_cast<int>(new_duration));
            return 0;
        }
    }
    // Untriggered, expiration stays 0 and the expiration time is left alone below.
    int triggered = 0;
    time_t trigger_time = 0;
    if (get_xattr_event_epoch(path, fd, &trigger_time, &triggered) != 0)
        return -1;
    time_t current = 0;
    time_t expiration = 0;
    // After a trigger, the new expiration is trigger time + new duration: trigger 1000 with
    // duration 500 gives 1500, which replaces a current 1200 but not a current 2000.
    if (triggered) {
        if (getExpirationTime(fd, &current) != 0) {
            rm_msg_errno(2604, "%1s: Failed to get expiration date. Errno %2d: %3s", path, errno);
            return -1;
        }
        bool saturated = false;
        expiration = rm_expiration(trigger_time, new_duration, &saturated);
        if (saturated)
            warn_trigger_out_of_range(path);
    }
    // The reindex request comes before the ATTEMPT event, so it has been made even when the
    // ATTEMPT cannot be recorded.
    rm_request_reindex(path, fd);
    if (audit_event(mount, path, EV_EVENT_ATTEMPT) != 0)
        return -1;
    // XATTR_REPLACE because the duration is known to exist; the expiration is only ever extended,
    // never lowered.
    if (set_xattr_event_duration(path, fd, new_duration, XATTR_REPLACE) != 0)
        return audit_failed_step(mount, path, EV_EVENT_FAILED, 0, nullptr);
    if (triggered && current < expiration && setExpirationTime(fd, expiration) != 0)
        return audit_failed_step(mount, path, EV_EVENT_FAILED, 2618,
                                 "%1s: Failed to set event-based retention expiration. Errno %2d: %3s");
    audit_event(mount, path, EV_EVENT_CONFIRM);
    return 0;
}

// A new event-based retention: the duration and indefinite retention; the expiration is not touched.
int create_event_retention(const char *mount, const char *path, int fd, time_t duration)
{
    // XATTR_CREATE makes the write fail if a duration already exists. Indefinite retention stays
    // on until the event is triggered.
    if (audit_event(mount, path, EV_EVENT_ATTEMPT) != 0)
        return -1;
    if (set_xattr_event_duration(path, fd, duration, XATTR_CREATE) != 0)
        return audit_failed_step(mount, path, EV_EVENT_FAILED, 0, nullptr);
    if (setIndefinite(fd, 1) != 0)
        return audit_failed_step(mount, path, EV_EVENT_FAILED, 2621,
                                 "%1s: Failed to turn on indefinite retention. Errno %2d: %3s");
    audit_event(mount, path, EV_EVENT_CONFIRM);
    return 0;
}

// False after message 2613 for a duration below -1: only -1 means forever, any lower value is refused as
// the invalid argument it is.
bool valid_duration(const char *path, time_t duration)
{
    // -1 and every value from 0 up pass; -2 is refused with EINVAL.
    if (duration >= -1)
        return true;
    RM_TRACE_MIN("%s: Invalid event-based retention duration (%ld) specified.", WVX_STRING, path, WVX_LONG,
                 static_cast<long>(duration));
    rm_msg_errno(2613, "%1s: Failed to set event-based duration xattr. Errno %2d: %3s", path, EINVAL);
    return false;
}

// The duration is checked before opening, so an invalid one opens nothing; rm_set_event_retention
// checks it again for its own callers.
int set_event_retention(const char *mount, const char *path, time_t duration, bool to_lock)
{
    if (path == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    if (!valid_duration(path, duration))
        return -1;
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    return rm_set_event_retention(mount, path, doc.get(), duration, to_lock);
}

// The steps of a trigger after its checks; the document is open as fd, locked and marked. Sets
// *keep_marker when a failure must leave the marker.
int trigger_locked(const char *mount, const char *path, int fd, time_t duration, bool *keep_marker)
{
    int triggered = 0;
    // A trigger time already stored refuses a second trigger with message 2620, before any change
    // or audit event.
    if (is_xattr_event_epoch(path, fd, &triggered) != 0)
        return -1;
    if (triggered) {
        rm_msg_path(2620, "%1s: Event has already been triggered, cannot re-trigger event", path);
        return -1;
    }
    time_t now = time(nullptr);
    bool saturated = false;
    // Computed from the current time: duration -1 or an overflowing sum gives RM_TIME_MAX with
    // saturated set.
    time_t expiration = rm_expiration(now, duration, &saturated);
    time_t current = 0;
    // The current expiration is read before any change, so a failure here changes nothing.
    if (getExpirationTime(fd, &current) != 0) {
        rm_msg_errno(2604, "%1s: Failed to get expiration date. Errno %2d: %3s", path, errno);
        return -1;
    }
    char now_text[CTIMESTR_SIZE];
    get_ctimestr(now, now_text);
    RM_TRACE_MID("%s: Triggered event at epoch(%ld)= %s, duration=%ld", WVX_STRING, path, WVX_LONG,
                 static_cast<long>(now), WVX_STRING, now_text, WVX_LONG, static_cast<long>(duration));
    // keep_marker is true while the hold-pool query can fail, false when only the ATTEMPT can fail
    // (nothing has changed yet, so the marker may go), and true again from the first change until
    // CONFIRM.
    int holds = 0;
    *keep_marker = true;
    if (is_xattr_hold_pool(path, fd, &holds) != 0)
        return -1;
    *keep_marker = false;
    if (audit_event(mount, path, EV_TRIGGER_ATTEMPT) != 0)
        return -1;
    *keep_marker = true;
    // XATTR_CREATE also refuses a trigger time that appeared after the check above.
    if (set_xattr_event_epoch(path, fd, now, XATTR_CREATE) != 0)
        return audit_failed_step(mount, path, EV_TRIGGER_FAILED, 0, nullptr);
    // The expiration is only extended: now 1000 with duration 500 gives 1500, set over a current
    // 1200; a current RM_TIME_MAX is kept. The out-of-range warning is given only when the
    // saturated value is actually set.
    if (current < expiration) {
        if (saturated)
            warn_trigger_out_of_range(path);
        if (setExpirationTime(fd, expiration) != 0)
            return audit_failed_step(mount, path, EV_TRIGGER_FAILED, 2618,
                                     "%1s: Failed to set event-based retention expiration. Errno %2d: %3s");
        RM_TRACE_MID("%s: new expiration time %ld", WVX_STRING, path, WVX_LONG, static_cast<long>(expiration));
    } else {
        RM_TRACE_MID("%s: No update of exptime necessary, existing expiration is max", WVX_STRING, path);
    }
    // With any hold in place indefinite retention stays on after the trigger.
    if (!holds && setIndefinite(fd, 0) != 0)
        return audit_failed_step(mount, path, EV_TRIGGER_FAILED, 2622,
                                 "%1s: Failed to turn off indefinite retention. Errno %2d: %3s");
    audit_event(mount, path, EV_TRIGGER_CONFIRM);
    *keep_marker = false;
    return 0;
}

} // namespace

int rm_set_event_retention(const char *mount, const char *path, int fd, time_t duration, bool to_lock)
{
    if (!valid_duration(path, duration))
        return -1;
    // The lock is taken only when to_lock; it is released when lock leaves scope, after the marker
    // is removed below.
    SurrogateLock lock;
    if (to_lock && !lock.acquire(mount, path))
        return -1;
    int exists = 0;
    time_t old_duration = 0;
    // The existing duration is read before the marker is set, and exists chooses between changing
    // it and creating a new retention.
    if (get_xattr_event_duration(path, fd, &old_duration, &exists) != 0)
        return -1;
    // The marker is set, with its recovery, before any change and is removed only after a change
    // returned 0.
    if (create_and_recover_indef_atomic(path, fd) != 0)
        return -1;
    int rc = exists ? _modifyeventduration(mount, path, fd, duration, old_duration)
                    : create_event_retention(mount, path, fd, duration);
    // A failed change leaves the marker for the next locked operation to repair.
    if (rc == 0 && remove_indef_atomic(path, fd) != 0)
        rc = -1;
    return rc;
}

int setEventRetention(const char *mount, const char *path, time_t duration)
{
    return set_event_retention(mount, path, duration, true);
}

int setEventRetentionNoLock(const char *mount, const char *path, time_t duration)
{
    return set_event_retention(mount, path, duration, false);
}

int triggerEvent(const char *mount, const char *path)
{
    if (path == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    // The lock is taken after the open and held through the trigger and the marker removal.
    SurrogateLock lock;
    if (!lock.acquire(mount, path))
        return -1;
    int exists = 0;
    time_t duration = 0;
    if (get_xattr_event_duration(path, doc.get(), &duration, &exists) != 0)
        return -1;
    // A trigger needs an event-based duration; without one it fails with message 2619 before the
    // marker is set.
    if (!exists) {
        rm_msg_path(2619, "%1s: Cannot trigger event because event-based retention was never set", path);
        return -1;
    }
    if (create_and_recover_indef_atomic(path, doc.get()) != 0)
        return -1;
    bool keep_marker = false;
    int rc = trigger_locked(mount, path, doc.get(), duration, &keep_marker);
    // trigger_locked decides through keep_marker whether its failure leaves the marker in place.
    if (!keep_marker && remove_indef_atomic(path, doc.get()) != 0)
        rc = -1;
    return rc;
}

int getEventRetention(const char *path, time_t *duration, time_t *starttime)
{
    if (path == nullptr || duration == nullptr || starttime == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    *duration = -1;
    *starttime = -1;
    ScopedFd doc(rm_open_document_or_report(path));
    if (doc.get() < 0)
        return -1;
    int exists = 0;
    if (get_xattr_event_duration(path, doc.get(), duration, &exists) != 0)
        return -1;
    if (!exists) {
        *duration = -1;
        return 0;
    }
    return get_xattr_event_epoch(path, doc.get(), starttime, &exists);
}
