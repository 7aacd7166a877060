// Holds: up to eight named holds per document in "archive.RMholdpool", in the order they were placed.
// While a document has a hold its indefinite-retention flag is on; releasing the last hold leaves the flag
// as event-based retention alone requires (on for an untriggered event, otherwise off).
#include "retention.h"

#include "retention_int.h"
#include "retention_int_xattr.h"
#include "rm_audit_event.h"
#include "rm_document.h"
#include "rm_log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{

// Owns a pool of alloc_hold_pool.
class HoldPool
{
public:
    // Allocates count zeroed name buffers through alloc_hold_pool; get() is nullptr when that
    // allocation failed, and every user here checks it before touching a slot.
    HoldPool(int count, const char *path) : count_(count), names_(alloc_hold_pool(count, path)) {}
    ~HoldPool() { free_hold_pool(names_, count_); }
    HoldPool(const HoldPool &) = delete;
    HoldPool &operator=(const HoldPool &) = delete;
    char **get() const { return names_; }

private:
    // Kept so the destructor frees exactly as many buffers as the constructor allocated.
    int count_;
    char **names_;
};

// The name cut to MAX_HOLD_NAME_LEN characters; true when it was longer.
bool cut_name(const char *holdname, char out[HOLD_NAME_BUF_SIZE])
{
    // Bounding the scan at one past the limit tells a name that is exactly at the limit from a
    // longer one without reading the rest. If the limit were 3, "abcde" gives len 4, so longer is
    // true and "abc" is copied.
    size_t len = strnlen(holdname, MAX_HOLD_NAME_LEN + 1);
    bool longer = len > MAX_HOLD_NAME_LEN;
    if (longer)
        len = MAX_HOLD_NAME_LEN;
    memcpy(out, holdname, len);
    out[len] = '\0';
    return longer;
}

// Linear scan of the first count names for an exact match; the first match's index, or -1, which
// is also the result when count is 0.
int find_hold(char **names, int count, const char *name)
{
    for (int i = 0; i < count; i++)
        if (strcmp(names[i], name) == 0)
            return i;
    return -1;
}

// Placing, after the marker is in place. Sets *keep_marker when a failure must leave the marker.
int add_hold_locked(const char *mount, const char *path, int fd, char **pool, int count, const char *name,
                    bool *keep_marker)
{
    // The pool has MAX_HOLDS slots, so this check must come before pool[count] is written.
    if (count >= MAX_HOLDS) {
        MW_MSG(WVX_LEVEL_ERROR, 2649, "%1s: Overflow. Maximum holds allowed - %2d", WVX_STRING, path, WVX_INT,
               MAX_HOLDS);
        return -1;
    }
    // Names arrive already cut, so two names that differ only past the length limit count as
    // duplicates.
    if (find_hold(pool, count, name) >= 0) {
        MW_MSG(WVX_LEVEL_ERROR, 2624, "%1s: Hold name %2s already exists.", WVX_STRING, path, WVX_STRING, name);
        return -1;
    }
    // Appending at index count keeps the holds in the order they were placed.
    strcpy(pool[count], name);
    // The attempt is audited before anything changes; if auditing fails, keep_marker is still
    // false and the caller removes the marker.
    if (audit_event(mount, path, EV_ADDHOLD_ATTEMPT) != 0)
        return -1;
    *keep_marker = true;
    if (set_xattr_hold_pool(path, fd, pool, count + 1, 0) != 0)
        return audit_failed_step(mount, path, EV_ADDHOLD_FAILED, 0, nullptr);
    // Only the first hold turns the flag on; with holds already present it is on already.
    if (count == 0 && setIndefinite(fd, 1) != 0)
        return audit_failed_step(mount, path, EV_ADDHOLD_FAILED, 2621,
                                 "%1s: Failed to turn on indefinite retention. Errno %2d: %3s");
    // The change is complete here, so the confirm event's result does not affect the return.
    audit_event(mount, path, EV_ADDHOLD_CONFIRM);
    *keep_marker = false;
    return 0;
}

// Releasing the last hold: the attribute goes, and the flag follows event-based retention.
int remove_last_hold(const char *mount, const char *path, int fd, bool *keep_marker)
{
    // Both event attributes are read before any change, because afterwards they decide whether the
    // flag may go off.
    int has_duration = 0;
    int triggered = 0;
    if (is_xattr_event_duration(path, fd, &has_duration) != 0 || is_xattr_event_epoch(path, fd, &triggered) != 0)
        return -1;
    if (audit_event(mount, path, EV_REMOVEHOLD_ATTEMPT) != 0)
        return -1;
    *keep_marker = true;
    if (remove_xattr_hold_pool(path, fd) != 0)
        return audit_failed_step(mount, path, EV_REMOVEHOLD_FAILED, 0, nullptr);
    // The flag goes off only when event retention does not need it: no duration, or an event that
    // has triggered. A duration with no trigger leaves it on, the same rule fixIndefiniteRetention
    // applies.
    if ((!has_duration || triggered) && setIndefinite(fd, 0) != 0)
        return audit_failed_step(mount, path, EV_REMOVEHOLD_FAILED, 2622,
                                 "%1s: Failed to turn off indefinite retention. Errno %2d: %3s");
    audit_event(mount, path, EV_REMOVEHOLD_CONFIRM);
    *keep_marker = false;
    return 0;
}

// Releasing one of several holds: the others are stored again in their order.
int remove_one_hold(const char *mount, const char *path, int fd, char **pool, int count, int index, bool *keep_marker)
{
    // count is at least 2 here, so at least one buffer is allocated.
    HoldPool remaining(count - 1, path);
    if (remaining.get() == nullptr)
        return -1;
    // j advances only for the kept names; with count 3 and index 1, pool[0] goes to slot 0 and
    // pool[2] to slot 1.
    for (int i = 0, j = 0; i < count; i++)
        if (i != index)
            strcpy(remaining.get()[j++], pool[i]);
    if (audit_event(mount, path, EV_REMOVEHOLD_ATTEMPT) != 0)
        return -1;
    *keep_marker = true;
    // Other holds remain, so the indefinite-retention flag is left as it is.
    if (set_xattr_hold_pool(path, fd, remaining.get(), count - 1, 0) != 0)
        return audit_failed_step(mount, path, EV_REMOVEHOLD_FAILED, 0, nullptr);
    audit_event(mount, path, EV_REMOVEHOLD_CONFIRM);
    *keep_marker = false;
    return 0;
}

int remove_hold_locked(const char *mount, const char *path, int fd, char **pool, const char *holdname,
                       bool *keep_marker)
{
    int count = 0;
    int found = 0;
    // The pool is read after the marker was created or recovered, so under the lock it reflects
    // any repair.
    if (get_xattr_hold_pool(path, fd, pool, &count, &found) != 0)
        return -1;
    if (!found) {
        rm_msg_path(2648, "%1s: No hold pool exists.", path);
        return -1;
    }
    char name[HOLD_NAME_BUF_SIZE];
    // Cut exactly as addHold cuts, so a long name that was truncated when placed still matches
    // when it is released under its full form.
    if (cut_name(holdname, name))
        RM_TRACE_MID("%s: hold name longer than %d characters, cut to %s", WVX_STRING, path, WVX_INT, MAX_HOLD_NAME_LEN,
                     WVX_STRING, name);
    int index = find_hold(pool, count, name);
    if (index < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 2625, "%1s: Attempting to release a hold (%2s) that was never set.", WVX_STRING, path,
               WVX_STRING, name);
        return -1;
    }
    // The last hold removes the attribute instead of storing an empty pool.
    if (count == 1)
        return remove_last_hold(mount, path, fd, keep_marker);
    return remove_one_hold(mount, path, fd, pool, count, index, keep_marker);
}

} // namespace

char **alloc_hold_pool(int hold_num, const char *path)
{
    // At least one pointer slot is requested, so a count of 0 or less still yields a non-null
    // array with no name buffers.
    char **pool = static_cast<char **>(calloc(static_cast<size_t>(hold_num > 0 ? hold_num : 1), sizeof(char *)));
    for (int i = 0; pool != nullptr && i < hold_num; i++) {
        pool[i] = static_cast<char *>(calloc(1, HOLD_NAME_BUF_SIZE));
        if (pool[i] == nullptr) {
            // Frees the i buffers already made; setting pool to nullptr also ends the loop.
            free_hold_pool(pool, i);
            pool = nullptr;
        }
    }
    if (pool == nullptr)
        rm_msg_path(2650, "%s: malloc() failed", path);
    return pool;
}

// hold_num must equal the count the pool was allocated with, since that many entries are freed.
void free_hold_pool(char **hold_pool, int hold_num)
{
    if (hold_pool == nullptr)
        return;
    for (int i = 0; i < hold_num; i++)
        free(hold_pool[i]);
    free(hold_pool);
}

int addHold(const char *mount, const char *path, const char *holdname)
{
    if (path == nullptr || holdname == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    char name[HOLD_NAME_BUF_SIZE];
    if (cut_name(holdname, name))
        MW_MSG(WVX_LEVEL_WARN, 2002,
               "%1s: Holdname is longer than maximum length allowed (%2d). Holdname will be truncated to %3s",
               WVX_STRING, path, WVX_INT, MAX_HOLD_NAME_LEN, WVX_STRING, name);
    HoldPool pool(MAX_HOLDS, path);
    if (pool.get() == nullptr)
        return -1;
    // The lock is taken before the pool is read, so reading, appending and storing happen as one
    // step for other lockers.
    SurrogateLock lock;
    if (!lock.acquire(mount, path))
        return -1;
    int count = 0;
    int found = 0;
    if (get_xattr_hold_pool(path, doc.get(), pool.get(), &count, &found) != 0)
        return -1;
    // If an earlier marker is found, recovery runs and that marker stays; otherwise a new one is
    // written.
    if (create_and_recover_indef_atomic(path, doc.get()) != 0)
        return -1;
    bool keep_marker = false;
    int rc = add_hold_locked(mount, path, doc.get(), pool.get(), count, name, &keep_marker);
    // A failure to remove the marker makes the call fail even though the hold itself was added.
    if (!keep_marker && remove_indef_atomic(path, doc.get()) != 0)
        rc = -1;
    return rc;
}

int removeHold(const char *mount, const char *path, const char *holdname)
{
    if (path == nullptr || holdname == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    HoldPool pool(MAX_HOLDS, path);
    if (pool.get() == nullptr)
        return -1;
    SurrogateLock lock;
    if (!lock.acquire(mount, path))
        return -1;
    // The hold name is cut and the pool read inside remove_hold_locked, after this marker step.
    if (create_and_recover_indef_atomic(path, doc.get()) != 0)
        return -1;
    bool keep_marker = false;
    int rc = remove_hold_locked(mount, path, doc.get(), pool.get(), holdname, &keep_marker);
    if (!keep_marker && remove_indef_atomic(path, doc.get()) != 0)
        rc = -1;
    return rc;
}

int getHolds(const char *path, char **hold_pool, int *hold_num)
{
    if (path == nullptr || hold_pool == nullptr || hold_num == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    ScopedFd doc(rm_open_document_or_report(path));
    if (doc.get() < 0)
        return -1;
    int found = 0;
    // Neither a lock nor a marker is used, and a missing pool is not an error: found is ignored
    // and 0 returned.
    if (get_xattr_hold_pool(path, doc.get(), hold_pool, hold_num, &found) != 0)
        return -1;
    RM_TRACE_MID("%s: found %d holds", WVX_STRING, path, WVX_INT, *hold_num);
    return 0;
}
