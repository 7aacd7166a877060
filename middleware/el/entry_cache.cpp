// The three write caches and their flushes.
#include "entry_cache.h"

#include "mw_lock_ctl.h"
#include "mw_logging.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace {

constexpr int kMsgFlushFailed = 7043;

} // namespace

entry_cache alog_entry_cache = {
    "alog", 1, 7026, "Unable to write audit log entry to disk. No room in cache, and cache cannot flush.", -1, 0,
    ENTRY_CACHE_SIZE, 0, {}};
entry_cache clog_entry_cache = {
    "clog", 0, 7025, "Unable to write change log entry to disk. No room in cache, and cache cannot flush.", -1, 0,
    ENTRY_CACHE_SIZE, 0, {}};
entry_cache dlog_entry_cache = {
    "dlog", 0, 7044, "Unable to write delete log entry to disk. No room in cache, and cache cannot flush.", -1, 0,
    ENTRY_CACHE_SIZE, 0, {}};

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
            MW_MSG(WVX_LEVEL_ERROR, kMsgFlushFailed, "Unable to write log cache to disk during flush.");
            rc = -1;
            break;
        }
        *num_bytes_flushed += static_cast<int>(n);
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Flushed %d bytes in %d write calls. rc: %d", WVX_INT, *num_bytes_flushed,
             WVX_INT, calls, WVX_INT, rc);
    if (b_acquire_lock)
        release_lock(fd);
    return rc;
}

int entry_cache_flush(entry_cache *cache)
{
    if (cache->consumed == 0)
        return 0;
    if (cache == &alog_entry_cache &&
        (entry_cache_flush(&clog_entry_cache) != 0 || entry_cache_flush(&dlog_entry_cache) != 0))
        cache->failed = 1;
    int flushed = 0;
    if (!cache->failed && cache->fd >= 0 &&
        flush_entry_cache(cache->fd, cache->b_acquire_lock, cache->data, cache->consumed, &flushed) != 0)
        cache->failed = 1;
    if (flushed > 0) {
        memmove(cache->data, cache->data + flushed, static_cast<size_t>(cache->consumed - flushed));
        cache->consumed -= flushed;
        cache->remaining += flushed;
    }
    if (cache->consumed == 0)
        return 0;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to flush entry cache for %s. Flushed %d of %d bytes", WVX_STRING,
             cache->name, WVX_INT, flushed, WVX_INT, cache->consumed + flushed);
    return -1;
}

void entry_caches_reset(void)
{
    for (entry_cache *cache : {&alog_entry_cache, &clog_entry_cache, &dlog_entry_cache}) {
        cache->fd = -1;
        cache->consumed = 0;
        cache->remaining = ENTRY_CACHE_SIZE;
        cache->failed = 0;
    }
}
