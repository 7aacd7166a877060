// Recovery of multi-step changes: the marker "archive.RMindefatomic" is present while an event-retention,
// trigger or hold operation changes the expiration time or the indefinite-retention flag together with
// the attributes that explain them. A marker found by the next locked operation means the change did not
// finish; the state the file system keeps is then recomputed from the attributes.
#include "retention.h"

#include "retention_int.h"
#include "retention_int_xattr.h"
#include "rm_document.h"
#include "rm_log.h"

#include <cerrno>

int create_and_recover_indef_atomic(const char *path, int fd)
{
    int found = 0;
    if (is_xattr_indef_atomic(path, fd, &found) != 0)
        return -1;
    RM_TRACE_MID("%s: %s", WVX_STRING, path, WVX_STRING,
                 found ? "indef_atomic exists, recovering" : " creating indef_atomic");
    if (found) {
        recover(path, fd); // failures are logged; the operation goes on and the marker stays
        return 0;
    }
    return set_xattr_indef_atomic(path, fd);
}

int remove_indef_atomic(const char *path, int fd)
{
    return remove_xattr_indef_atomic(path, fd);
}

int recover(const char *path, int fd)
{
    int rc = 0;
    if (fixExpiration(path, fd) != 0) {
        rm_msg_path(2655, "%1s: Recovery failed. Could not fix expiration time due to errors", path);
        rc = -1;
    }
    if (fixIndefiniteRetention(path, fd) != 0) {
        rm_msg_path(2656, "%1s: Recovery failed. Could not fix indefinite retention due to errors", path);
        rc = -1;
    }
    return rc;
}

int fixExpiration(const char *path, int fd)
{
    int triggered = 0;
    time_t trigger_time = 0;
    if (get_xattr_event_epoch(path, fd, &trigger_time, &triggered) != 0)
        return -1;
    if (!triggered)
        return 0;
    RM_TRACE_MID("%s: triggered event exists, fixing expiration time", WVX_STRING, path);
    int has_duration = 0;
    time_t duration = 0;
    if (get_xattr_event_duration(path, fd, &duration, &has_duration) != 0)
        return -1;
    if (!has_duration) {
        // Never produced by these operations: without a duration there is no expiration to repair.
        RM_TRACE_MIN("%s: triggered event without a duration, expiration left as it is", WVX_STRING, path);
        return 0;
    }
    bool saturated = false;
    time_t target = rm_expiration(trigger_time, duration, &saturated);
    time_t current = 0;
    if (getExpirationTime(fd, &current) != 0) {
        rm_msg_errno(2604, "%1s: Failed to get expiration date. Errno %2d: %3s", path, errno);
        return -1;
    }
    if (current >= target)
        return 0;
    if (setExpirationTime(fd, target) != 0) {
        rm_msg_errno(2605, "%1s: Failed to set expiration. Errno %2d: %3s", path, errno);
        return -1;
    }
    return 0;
}

int fixIndefiniteRetention(const char *path, int fd)
{
    int holds = 0;
    int has_duration = 0;
    int triggered = 0;
    if (is_xattr_hold_pool(path, fd, &holds) != 0 || is_xattr_event_epoch(path, fd, &triggered) != 0 ||
        is_xattr_event_duration(path, fd, &has_duration) != 0)
        return -1;
    int wanted = holds || (has_duration && !triggered);
    if (setIndefinite(fd, wanted) != 0) {
        if (wanted)
            rm_msg_errno(2621, "%1s: Failed to turn on indefinite retention. Errno %2d: %3s", path, errno);
        else
            rm_msg_errno(2622, "%1s: Failed to turn off indefinite retention. Errno %2d: %3s", path, errno);
        return -1;
    }
    return 0;
}
