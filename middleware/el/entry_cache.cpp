// The three write caches and their checkpoints.
#include "entry_cache.h"

#include "mw_lock_ctl.h"
#include "mw_logging.h"
#include "tm_report.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

entry_cache alog_entry_cache = {
    "alog", 7026, "Unable to write audit log entry to disk. No room in cache, and cache cannot flush.", -1, "", 0,
    ENTRY_CACHE_SIZE, 0, 0, {}};
entry_cache clog_entry_cache = {
    "clog", 7025, "Unable to write change log entry to disk. No room in cache, and cache cannot flush.", -1, "", 0,
    ENTRY_CACHE_SIZE, 0, 0, {}};
entry_cache dlog_entry_cache = {
    "dlog", 7044, "Unable to write delete log entry to disk. No room in cache, and cache cannot flush.", -1, "", 0,
    ENTRY_CACHE_SIZE, 0, 0, {}};

namespace {

constexpr int kMsgFlushFailed = 7043;
constexpr int kMsgWriteFailed = 7040;
constexpr int kMsgResumeWriteFailed = 7041;
// A checkpoint is taken at the start of an event when a cache has less than this left, so that an event's
// entries seldom have to wait for the middle of the event.
constexpr int kEventReserve = 65536;

entry_cache *const kCaches[] = {&alog_entry_cache, &clog_entry_cache, &dlog_entry_cache};

// The run's checkpoints: where the outputs stand, and the resume file that records it.
struct Tracking {
    const char *log = nullptr; // NULL: no resume file
    resume_point point;        // the events before the marks; the outputs' lengths after the last checkpoint
    bool failed = false;       // a checkpoint failed: nothing more is written
};
Tracking tracking;

// Drops the marked bytes from the front of cache.
void drop_marked(entry_cache *cache)
{
    memmove(cache->data, cache->data + cache->mark, static_cast<size_t>(cache->consumed - cache->mark));
    cache->consumed -= cache->mark;
    cache->remaining += cache->mark;
    cache->mark = 0;
}

// A failed flush: the trace, and for the operator the file and the system's reason (errno as the failed
// write left it), which message 7043 does not name.
void report_unflushed(const entry_cache *cache, int flushed)
{
    const int err = errno;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to flush entry cache for %s. Flushed %d of %d bytes", WVX_STRING,
             cache->name, WVX_INT, flushed, WVX_INT, cache->mark);
    const std::string counts = std::to_string(flushed) + " of " + std::to_string(cache->mark);
    tm_report(WVX_LEVEL_ERROR, kMsgWriteFailed, "Unable to write to %1s: %2s (%3s bytes written).", cache->path,
              err != 0 ? strerror(err) : "nothing written", counts.c_str());
}

// A resume file that cannot be replaced stops the checkpoint before its block reaches the audit log.
void report_resume_unwritten(const char *log)
{
    const int err = errno;
    tm_report(WVX_LEVEL_ERROR, kMsgResumeWriteFailed,
              "Unable to write the resume file %1s: %2s. A checkpoint writes a new resume file holding its audit-log "
              "block (up to 4 MiB) beside the old one before it replaces it: the raw log's directory needs room for "
              "two such copies.",
              resume_point_file(log).c_str(), strerror(err));
}

// Writes the marked bytes of the change or deletions cache, without a lock.
bool write_marked(entry_cache *cache)
{
    if (cache->mark == 0)
        return true;
    int flushed = 0;
    errno = 0;
    int rc = cache->fd >= 0 ? flush_entry_cache(cache->fd, 0, cache->data, cache->mark, &flushed) : -1;
    cache->length += flushed;
    if (rc != 0) {
        report_unflushed(cache, flushed);
        return false;
    }
    drop_marked(cache);
    return true;
}

// Records the checkpoint in the resume file and appends the audit-log block, both under the audit log's
// lock, so that the recorded end is where the block lands.
bool write_audit_block(int final)
{
    entry_cache *cache = &alog_entry_cache;
    resume_point &point = tracking.point;
    point.complete = final;
    point.clog_len = clog_entry_cache.length;
    point.dlog_len = dlog_entry_cache.length;
    if (cache->mark == 0 && tracking.log == nullptr)
        return true;
    const bool locked = cache->fd >= 0 && get_lock(cache->fd) == 0;
    struct stat st;
    bool ok = locked && fstat(cache->fd, &st) == 0;
    bool resume_written = true;
    if (ok && tracking.log != nullptr) {
        point.alog_dev = st.st_dev;
        point.alog_ino = st.st_ino;
        point.alog_at = st.st_size;
        resume_written = resume_point_write(tracking.log, point, cache->data, static_cast<size_t>(cache->mark)) == 0;
        ok = resume_written;
        if (!resume_written)
            report_resume_unwritten(tracking.log);
    }
    int flushed = 0;
    if (ok && cache->mark > 0) {
        errno = 0;
        ok = flush_entry_cache(cache->fd, 0, cache->data, cache->mark, &flushed) == 0;
    }
    const int err = errno;
    if (locked)
        release_lock(cache->fd);
    errno = err;
    if (!ok) {
        if (resume_written)
            report_unflushed(cache, flushed);
        return false;
    }
    // Once the whole log's last block is written, the resume file says that nothing is left to complete.
    if (final && cache->mark > 0 && tracking.log != nullptr &&
        resume_point_write(tracking.log, point, nullptr, 0) != 0) {
        report_resume_unwritten(tracking.log);
        return false;
    }
    drop_marked(cache);
    return true;
}

} // namespace

int flush_entry_cache(int fd, int b_acquire_lock, char *cache, int num_bytes_total, int *num_bytes_flushed)
{
    *num_bytes_flushed = 0;
    if (b_acquire_lock)
        get_lock(fd);
    int rc = 0;
    int calls = 0;
    while (*num_bytes_flushed < num_bytes_total) {
        int want = num_bytes_total - *num_bytes_flushed;
        ssize_t n = write(fd, cache + *num_bytes_flushed, static_cast<size_t>(want));
        calls++;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                     "Error writing to log. asked to write %d bytes. write() return value (bytes written): %d, "
                     "strerror(errno)=[%s].",
                     WVX_INT, want, WVX_INT, static_cast<int>(n), WVX_STRING, n < 0 ? strerror(errno) : "");
            const int err = n < 0 ? errno : 0;
            MW_MSG(WVX_LEVEL_ERROR, kMsgFlushFailed, "Unable to write log cache to disk during flush.");
            errno = err;
            rc = -1;
            break;
        }
        *num_bytes_flushed += static_cast<int>(n);
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Flushed %d bytes in %d write calls. rc: %d", WVX_INT, *num_bytes_flushed,
             WVX_INT, calls, WVX_INT, rc);
    const int err = errno;
    if (b_acquire_lock)
        release_lock(fd);
    errno = err;
    return rc;
}

void entry_cache_attach(entry_cache *cache, int fd, long long length, const char *path)
{
    cache->fd = fd;
    cache->path = path;
    cache->length = length;
}

void entry_caches_track(const char *log, const resume_point &point)
{
    tracking.log = log;
    tracking.point = point;
    tracking.point.block.clear();
}

int entry_caches_event_start(unsigned long long events_done, unsigned long serial, long long sec)
{
    tracking.point.events = events_done;
    tracking.point.serial = serial;
    tracking.point.sec = sec;
    bool low = false;
    for (entry_cache *cache : kCaches) {
        cache->mark = cache->consumed;
        low = low || cache->remaining < kEventReserve;
    }
    if (low)
        return entry_caches_checkpoint(0);
    return tracking.failed ? -1 : 0;
}

int entry_caches_checkpoint(int final)
{
    if (tracking.failed)
        return -1;
    if (tracking.log == nullptr) {
        for (entry_cache *cache : kCaches)
            cache->mark = cache->consumed;
    }
    if (!write_marked(&clog_entry_cache) || !write_marked(&dlog_entry_cache) || !write_audit_block(final)) {
        tracking.failed = true;
        return -1;
    }
    return 0;
}

int entry_caches_failed(void) { return tracking.failed ? 1 : 0; }

void entry_caches_reset(void)
{
    for (entry_cache *cache : kCaches) {
        cache->fd = -1;
        cache->path = "";
        cache->consumed = 0;
        cache->remaining = ENTRY_CACHE_SIZE;
        cache->mark = 0;
        cache->length = 0;
    }
    tracking = Tracking();
}
