// Codec of the retention extended attributes: one get, set, probe or remove per attribute over a single
// read rule, with the byte layouts of retention_int_xattr.h.
#include "retention_int_xattr.h"

#include "mw_ntohll.h"
#include "rm_log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace
{

// Where an attribute call goes: the open document, or its path without following a symbolic link.
struct Target {
    // path is used in every error message, even when the call itself goes through fd.
    const char *path;
    int fd; // -1: by path
};

// fd >= 0 picks the descriptor call; otherwise the l-variant reads the link itself, not what it
// points to.
ssize_t read_attr(Target t, const char *name, void *value, size_t len)
{
    return t.fd >= 0 ? fgetxattr(t.fd, name, value, len) : lgetxattr(t.path, name, value, len);
}

int write_attr(Target t, const char *name, const void *value, size_t len, int flags)
{
    return t.fd >= 0 ? fsetxattr(t.fd, name, value, len, flags) : lsetxattr(t.path, name, value, len, flags);
}

int delete_attr(Target t, const char *name)
{
    return t.fd >= 0 ? fremovexattr(t.fd, name) : lremovexattr(t.path, name);
}

// The read rule of every get and probe: found with its size, not set (ENODATA, result 0), or an error
// (result -1, errno kept). value NULL probes.
int read_rule(Target t, const char *name, void *value, size_t len, int *found, int *size)
{
    // With a NULL value the length is 0, so getxattr only reports the attribute's size; n >= 0
    // also counts zero-length values such as the indefinite atomic marker as found.
    ssize_t n = read_attr(t, name, value, value != nullptr ? len : 0);
    if (n >= 0) {
        *found = 1;
        if (size != nullptr)
            *size = static_cast<int>(n);
        return 0;
    }
    *found = 0;
    // Only ENODATA means "not set"; any other errno, including ERANGE for a value longer than len,
    // stays in errno for fail to log.
    return errno == ENODATA ? 0 : -1;
}

// A stored value that these writers never produce (too short, too long, no NUL in its field) is
// reported as a read failure with EBADMSG.
int bad_value()
{
    // Only sets errno so that fail logs EBADMSG; found is reset by the caller.
    errno = EBADMSG;
    return -1;
}

int fail(int number, const char *text, const char *path)
{
    // Logs message number with path and errno; always -1, so callers return it directly.
    rm_msg_errno(number, text, path, errno);
    return -1;
}

int set_int64(const char *path, int fd, const char *name, int64_t value, int flags, int number, const char *text)
{
    // Version and value are stored in network byte order; a negative value goes through its uint64
    // bit pattern, so for example -1 is stored as eight 0xff bytes and read back as -1.
    xattr_int64 rec;
    rec.version = htonl(XATTR_VERSION);
    rec.val = static_cast<int64_t>(htonll(static_cast<uint64_t>(value)));
    // flags go to setxattr unchanged: 0 creates or replaces, XATTR_CREATE or XATTR_REPLACE make an
    // existing or missing attribute an error.
    if (write_attr({path, fd}, name, &rec, sizeof rec, flags) != 0)
        return fail(number, text, path);
    return 0;
}

int get_int64(const char *path, int fd, const char *name, time_t *value, int *found, int number, const char *text)
{
    int local_found = 0;
    // found may be NULL; the local stands in so the size check can still reset it.
    int *found_out = found != nullptr ? found : &local_found;
    xattr_int64 rec = {};
    int size = 0;
    // A NULL value probes: the size check below is skipped and only found is reported.
    int rc = read_rule({path, fd}, name, value != nullptr ? &rec : nullptr, sizeof rec, found_out, &size);
    // The stored record must be exactly sizeof rec; a shorter one is reported as EBADMSG with
    // found 0, a longer one already failed in getxattr with ERANGE.
    if (rc == 0 && *found_out && value != nullptr && size != sizeof rec) {
        *found_out = 0;
        rc = bad_value();
    }
    if (rc != 0)
        return fail(number, text, path);
    if (*found_out && value != nullptr)
        *value = static_cast<time_t>(ntohll(static_cast<uint64_t>(rec.val)));
    return 0;
}

// A versioned string record (class name, checksum, retained time): value_size bytes of text field.
int get_string_record(Target t, const char *name, char *out, size_t field_size, int *found, int number,
                      const char *text)
{
    int local_found = 0;
    int *found_out = found != nullptr ? found : &local_found;
    // read_rule is given rec_size, so field_size must not exceed CLASSNAME_BUF_SIZE or the read
    // could overrun rec; the first 4 bytes are the version word.
    char rec[4 + CLASSNAME_BUF_SIZE] = {};
    size_t rec_size = 4 + field_size;
    int size = 0;
    int rc = read_rule(t, name, out != nullptr ? rec : nullptr, rec_size, found_out, &size);
    // At least the version and one text byte are needed, and a NUL must lie inside what was read,
    // so strcpy below stays within it; for example, "ab" stored as 7 bytes has its NUL at byte 6.
    if (rc == 0 && *found_out && out != nullptr &&
        (size < 5 || memchr(rec + 4, '\0', static_cast<size_t>(size) - 4) == nullptr)) {
        *found_out = 0;
        rc = bad_value();
    }
    if (rc != 0)
        return fail(number, text, t.path);
    if (*found_out && out != nullptr)
        strcpy(out, rec + 4);
    return 0;
}

// Writes version 1 and the text with its NUL: strlen + 5 bytes (all of rec_size when fixed).
int set_string_record(Target t, const char *name, const char *value, size_t max_len, size_t fixed_size, int flags,
                      int number, const char *text)
{
    char rec[4 + CLASSNAME_BUF_SIZE] = {};
    // The version word goes first, in network byte order.
    uint32_t version = htonl(XATTR_VERSION);
    memcpy(rec, &version, sizeof version);
    // The text is capped at max_len bytes; rec is zeroed, so the byte after it is the NUL that is
    // stored. For example, "gold" gives 4 + 4 + 1 = 9 stored bytes.
    size_t len = strnlen(value, max_len);
    memcpy(rec + 4, value, len);
    // A fixed size stores the whole record, zero padding included, whatever the text length.
    size_t stored = fixed_size != 0 ? fixed_size : len + 5;
    if (write_attr(t, name, rec, stored, flags) != 0)
        return fail(number, text, t.path);
    return 0;
}

// Bare text attributes: at most INGEST_BUF_SIZE - 2 bytes, copied out with a NUL added.
int get_plain_text(Target t, const char *name, char *out, int *found, int number, const char *text)
{
    int local_found = 0;
    int *found_out = found != nullptr ? found : &local_found;
    char buf[INGEST_BUF_SIZE] = {};
    int size = 0;
    // At most INGEST_BUF_SIZE - 2 bytes are read, so a longer value fails with ERANGE; out needs
    // room for size bytes plus the added NUL, e.g. a 10-byte value sets out[10].
    if (read_rule(t, name, out != nullptr ? buf : nullptr, INGEST_BUF_SIZE - 2, found_out, &size) != 0)
        return fail(number, text, t.path);
    if (*found_out && out != nullptr) {
        memcpy(out, buf, static_cast<size_t>(size));
        out[size] = '\0';
    }
    return 0;
}

} // namespace

// ---- Time-based retention -----------------------------------------------------------------------

int set_xattr_time_epoch(const char *path, int fd, time_t epoch, int flags)
{
    // The numbers passed with each text are the message numbers that rm_msg_errno logs.
    return set_int64(path, fd, XATTR_RM_TM_EPOCH, epoch, flags, 2608,
                     "%1s: Failed to set time-based epoch xattr. Errno %2d: %3s");
}

int get_xattr_time_epoch(const char *path, int fd, time_t *epoch, int *exists)
{
    return get_int64(path, fd, XATTR_RM_TM_EPOCH, epoch, exists, 2609,
                     "%1s: Failed to get time-based epoch xattr. Errno %2d: %3s");
}

int set_xattr_time_duration(const char *path, int fd, time_t duration, int flags)
{
    return set_int64(path, fd, XATTR_RM_TM_DURATION, duration, flags, 2610,
                     "%1s: Failed to set time-based duration xattr. Errno %2d: %3s");
}

int get_xattr_time_duration(const char *path, int fd, time_t *duration, int *exists)
{
    return get_int64(path, fd, XATTR_RM_TM_DURATION, duration, exists, 2611,
                     "%1s: Failed to get time-based duration xattr. Errno %2d: %3s");
}

// ---- Event-based retention ----------------------------------------------------------------------

int set_xattr_event_duration(const char *path, int fd, time_t duration, int flags)
{
    return set_int64(path, fd, XATTR_RM_EVENT_DURATION, duration, flags, 2613,
                     "%1s: Failed to set event-based duration xattr. Errno %2d: %3s");
}

int get_xattr_event_duration(const char *path, int fd, time_t *duration, int *exists)
{
    return get_int64(path, fd, XATTR_RM_EVENT_DURATION, duration, exists, 2614,
                     "%1s: Failed to get event-based duration xattr. Errno %2d: %3s");
}

// Probe only: no value is read, so a record of the wrong size is still reported as found.
int is_xattr_event_duration(const char *path, int fd, int *exists)
{
    return get_xattr_event_duration(path, fd, nullptr, exists);
}

int set_xattr_event_epoch(const char *path, int fd, time_t epoch, int flags)
{
    return set_int64(path, fd, XATTR_RM_EVENT_EPOCH, epoch, flags, 2615,
                     "%1s: Failed to set event-based epoch status xattr. Errno %2d: %3s");
}

int get_xattr_event_epoch(const char *path, int fd, time_t *epoch, int *exists)
{
    return get_int64(path, fd, XATTR_RM_EVENT_EPOCH, epoch, exists, 2616,
                     "%1s: Failed to get event-based epoch xattr. Errno %2d: %3s");
}

int is_xattr_event_epoch(const char *path, int fd, int *exists)
{
    return get_xattr_event_epoch(path, fd, nullptr, exists);
}

// ---- Holds --------------------------------------------------------------------------------------

int set_xattr_hold_pool(const char *path, int fd, char **hold_names, int hold_count, int flags)
{
    // pool is zeroed, so unused entries and the bytes after each name are zero; hold_count must
    // not exceed the entries of hold_names in the pool.
    xattr_hold_pool pool;
    memset(&pool, 0, sizeof pool);
    pool.version = htonl(XATTR_VERSION);
    pool.num = htonl(static_cast<uint32_t>(hold_count));
    for (int i = 0; i < hold_count; i++) {
        pool.hold_names[i].version = htonl(XATTR_VERSION);
        // A name of MAX_HOLD_NAME_LEN bytes or more fills its field with no NUL; the reader copes
        // with that by strnlen.
        memcpy(pool.hold_names[i].val, hold_names[i], strnlen(hold_names[i], MAX_HOLD_NAME_LEN));
    }
    // Only HOLD_POOL_SIZE(hold_count) bytes are written, so the stored size shows how many entries
    // follow.
    if (write_attr({path, fd}, XATTR_RM_HOLDPOOL, &pool, HOLD_POOL_SIZE(hold_count), flags) != 0)
        return fail(2645, "%1s: Failed to set the holdpool xattr. Errno %2d: %3s", path);
    return 0;
}

int get_xattr_hold_pool(const char *path, int fd, char **hold_names, int *hold_count, int *found)
{
    const char *text = "%1s: Failed to get the holdpool xattr. Errno %2d: %3s";
    int local_count = 0;
    // The count is zeroed first, so it reads 0 when not found, on a probe and on any failure.
    int *count = hold_count != nullptr ? hold_count : &local_count;
    *count = 0;
    int local_found = 0;
    if (found == nullptr)
        found = &local_found;
    xattr_hold_pool pool;
    memset(&pool, 0, sizeof pool);
    int size = 0;
    if (read_rule({path, fd}, XATTR_RM_HOLDPOOL, hold_names != nullptr ? &pool : nullptr, sizeof pool, found, &size) !=
        0)
        return fail(2646, text, path);
    // Not set, or a probe (hold_names NULL): found is reported and nothing else is read.
    if (!*found || hold_names == nullptr)
        return 0;
    uint32_t num = ntohl(pool.num);
    // The count must be 1..MAX_HOLDS and match the stored size exactly; a pool holding 2 but sized
    // for 3 is EBADMSG, and a stored count of 0 is rejected as well.
    if (num < 1 || num > MAX_HOLDS || size != HOLD_POOL_SIZE(static_cast<int>(num))) {
        *found = 0;
        // Its -1 is ignored; it only sets errno to EBADMSG for the log.
        bad_value();
        return fail(2646, text, path);
    }
    for (uint32_t i = 0; i < num; i++) {
        // Each hold_names[i] needs MAX_HOLD_NAME_LEN + 1 bytes for the longest name plus the NUL
        // added here.
        size_t len = strnlen(pool.hold_names[i].val, MAX_HOLD_NAME_LEN);
        memcpy(hold_names[i], pool.hold_names[i].val, len);
        hold_names[i][len] = '\0';
    }
    *count = static_cast<int>(num);
    return 0;
}

int is_xattr_hold_pool(const char *path, int fd, int *found)
{
    return get_xattr_hold_pool(path, fd, nullptr, nullptr, found);
}

int remove_xattr_hold_pool(const char *path, int fd)
{
    // Removing an attribute that is not set fails with ENODATA and is logged as an error.
    if (delete_attr({path, fd}, XATTR_RM_HOLDPOOL) != 0)
        return fail(2647, "%1s: Failed to delete holdpool xattr. Error %2d: %3s", path);
    return 0;
}

// ---- Service class, checksum, retained time ------------------------------------------------------

int set_xattr_classname(const char *path, char *classname, int flags)
{
    // Path-only form: fd -1 sends every call through lsetxattr on path.
    return set_xattr_classname_fd(path, -1, classname, flags);
}

int set_xattr_classname_fd(const char *path, int fd, const char *classname, int flags)
{
    // The class name is capped at MAX_CLASSNAME_LEN bytes and stored with its NUL after the
    // version word.
    return set_string_record({path, fd}, XATTR_RM_MNGCLASS, classname, MAX_CLASSNAME_LEN, 0, flags, 2629,
                             "%1s: Failed to set management class xattr. Errno %2d: %3s");
}

int get_xattr_classname(const char *path, char *classname, int *found)
{
    return get_xattr_classname_fd(path, -1, classname, found);
}

int get_xattr_classname_fd(const char *path, int fd, char *classname, int *found)
{
    // classname must hold CLASSNAME_BUF_SIZE bytes.
    return get_string_record({path, fd}, XATTR_RM_MNGCLASS, classname, CLASSNAME_BUF_SIZE, found, 2630,
                             "%1s: Failed to get management class xattr. Errno %2d: %3s");
}

int set_xattr_md5sum(const char *path, int fd, char *md5sum, int flags)
{
    // The checksum text is capped one byte short of MD5SUM_BUF_SIZE, so a reader's MD5SUM_BUF_SIZE
    // field always has room for its NUL.
    return set_string_record({path, fd}, XATTR_RM_MD5SUM, md5sum, MD5SUM_BUF_SIZE - 1, 0, flags, 2635,
                             "%1s: Failed to set md5 xattr. Errno %2d: %3s");
}

int get_xattr_md5sum(const char *path, char *md5sum, int *found)
{
    return get_xattr_md5sum_fd(path, -1, md5sum, found);
}

int get_xattr_md5sum_fd(const char *path, int fd, char *md5sum, int *found)
{
    return get_string_record({path, fd}, XATTR_RM_MD5SUM, md5sum, MD5SUM_BUF_SIZE, found, 2623,
                             "%1s: Failed to get md5sum xattr. Errno %2d: %3s");
}

int is_xattr_md5sum(const char *path, int *found)
{
    return get_xattr_md5sum(path, nullptr, found);
}

int set_xattr_retained(const char *path, char *retained_val, int flags)
{
    return set_xattr_retained_fd(path, -1, retained_val, flags);
}

int set_xattr_retained_fd(const char *path, int fd, const char *retained_val, int flags)
{
    // Stored at the fixed size of xattr_retained, zero-padded; the reader's NUL check passes
    // because the padding follows the text.
    return set_string_record({path, fd}, XATTR_RM_RETAINED, retained_val, RETAINED_BUF_SIZE - 1, sizeof(xattr_retained),
                             flags, 2636, "%1s: Failed to set the retained xattr. Errno %2d: %3s");
}

int get_xattr_retained(const char *path, char *retained_val, int *found)
{
    return get_xattr_retained_fd(path, -1, retained_val, found);
}

int get_xattr_retained_fd(const char *path, int fd, char *retained_val, int *found)
{
    return get_string_record({path, fd}, XATTR_RM_RETAINED, retained_val, RETAINED_BUF_SIZE, found, 2637,
                             "%1s: Failed to get the retained xattr. Errno %2d: %3s");
}

int is_xattr_retained(const char *path, int *retained)
{
    return get_xattr_retained(path, nullptr, retained);
}

// ---- Reapply mark, ingest status, indexer error ---------------------------------------------------

int set_xattr_reapply_policy(const char *path, char *reapply_val, int flags)
{
    return set_xattr_reapply_policy_fd(path, -1, reapply_val, flags);
}

int set_xattr_reapply_policy_fd(const char *path, int fd, const char *reapply_val, int flags)
{
    // Stored bare: no version word and no NUL, strlen bytes; an empty string stores a zero-length
    // value.
    if (write_attr({path, fd}, XATTR_RM_REAPPLY, reapply_val, strlen(reapply_val), flags) != 0)
        return fail(2640, "%1s: Failed to set reapply policy xattr. Error %2d: %3s", path);
    return 0;
}

int remove_xattr_reapply_policy(const char *path)
{
    return remove_xattr_reapply_policy_fd(path, -1);
}

int remove_xattr_reapply_policy_fd(const char *path, int fd)
{
    if (delete_attr({path, fd}, XATTR_RM_REAPPLY) != 0)
        return fail(2641, "%1s: Failed to delete reapply policy xattr. Error %2d: %3s", path);
    return 0;
}

int set_xattr_ingest(const char *path, char *ingest_val, int flags)
{
    return set_xattr_ingest_fd(path, -1, ingest_val, flags);
}

int set_xattr_ingest_fd(const char *path, int fd, const char *ingest_val, int flags)
{
    // INGEST_BUF_SIZE matches what get_plain_text may write: up to INGEST_BUF_SIZE - 2 bytes plus
    // the NUL.
    char current[INGEST_BUF_SIZE] = {};
    int found = 0;
    // A failed read is reported by the getter and does not stop the write.
    if (get_xattr_ingest_fd(path, fd, current, &found) == 0 && found && strcmp(current, ingest_val) == 0) {
        RM_TRACE_MAX("Current ingest error value is already '%s', unchanged so not re-setting.\n", WVX_STRING, current);
        return 0;
    }
    // Written bare without NUL, the form get_plain_text reads back and terminates.
    if (write_attr({path, fd}, XATTR_RM_INGESTERROR, ingest_val, strlen(ingest_val), flags) != 0)
        return fail(2638, "%1s: Failed to set ingest error xattr. Errno %2d: %3s", path);
    return 0;
}

int get_xattr_ingest(const char *path, char *ingest_val, int *found)
{
    return get_xattr_ingest_fd(path, -1, ingest_val, found);
}

int get_xattr_ingest_fd(const char *path, int fd, char *ingest_val, int *found)
{
    return get_plain_text({path, fd}, XATTR_RM_INGESTERROR, ingest_val, found, 2639,
                          "%1s: Failed to get ingest error xattr. Errno %2d: %3s");
}

int get_xattr_indexerror(const char *path, char *indexerror_val, int *found)
{
    return get_xattr_indexerror_fd(path, -1, indexerror_val, found);
}

int get_xattr_indexerror_fd(const char *path, int fd, char *indexerror_val, int *found)
{
    // Only read here; this file has no writer for the indexer error attribute.
    return get_plain_text({path, fd}, XATTR_IN_ERROR, indexerror_val, found, 2658,
                          "%1s: Failed to get indexer error xattr. Errno %2d: %3s");
}

// ---- Marker of a multi-step change ----------------------------------------------------------------

int set_xattr_indef_atomic(const char *path, int fd)
{
    // A zero-length value whose presence is the whole mark; flags 0 creates it or replaces an
    // existing one.
    if (write_attr({path, fd}, XATTR_RM_INDEFATOMIC, "", 0, 0) != 0)
        return fail(2652, "%s: Failed to set indefinite atomic xattr. Error %2d: %3s", path);
    return 0;
}

int is_xattr_indef_atomic(const char *path, int fd, int *found)
{
    // found must not be NULL here, since read_rule always writes it; a zero-length value counts as
    // found.
    if (read_rule({path, fd}, XATTR_RM_INDEFATOMIC, nullptr, 0, found, nullptr) != 0)
        return fail(2653, "%s: Failed to get indefinite atomic xattr. Error %2d: %3s", path);
    return 0;
}

int remove_xattr_indef_atomic(const char *path, int fd)
{
    // Like the other removals, a marker that is not set fails with ENODATA and is logged.
    if (delete_attr({path, fd}, XATTR_RM_INDEFATOMIC) != 0)
        return fail(2654, "%s: Failed to delete indefinite atomic xattr. Error %2d: %3s", path);
    return 0;
}
