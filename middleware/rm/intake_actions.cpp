// intake's developer test actions (trigger the event, add or remove a hold, apply a service class) and
// queries of a document's retention state. The actions report their own failures through the retention
// services; the queries write their answers into the trace log only, at DEBUG_MID.
#include "intake.h"

#include "WvxTypes.h"
#include "mw_ctimestr.h"
#include "mw_logging.h"
#include "mw_open_beneath.h"
#include "retention.h"
#include "retention_int.h"
#include "rm_log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Eight hold buffers are allocated for a query, the same as MAX_HOLDS, and the print loop below
// also stops at eight, so a larger count from the getter cannot index past the pool.
constexpr int kHoldSlots = 8;

// Traces one answer at DEBUG_MID. The text is formatted here, so that 64-bit times keep their width.
__attribute__((format(printf, 1, 2))) void answer(const char *format, ...)
{
    // vsnprintf cuts an answer longer than 2047 characters; the trace always receives a terminated
    // string.
    char text[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "%s", WVX_STRING, text);
}

// 0 to go on with the next query, 1 to end the queries with result 0, -1 to end them with -1.
int query_expiration(const char *path)
{
    time_t expiration = 0;
    if (getMinimumRetention(path, &expiration) != 0)
        return -1;
    // An expiration of 0 means none is set; returning 1 makes manage_queries stop with result 0,
    // so the event, hold, class, xattr and md5 queries of the same entry are not answered.
    if (expiration == 0) {
        answer("%s: expiration was not set for file", path);
        return 1;
    }
    char expires[CTIMESTR_SIZE];
    get_ctimestr(expiration, expires);
    // The suffix compares against the current clock: an expiration equal to or after now reads
    // "expires", an earlier one "expired".
    answer("%s: file expire%s on %s", path, expiration >= time(nullptr) ? "s" : "d", expires);
    time_t duration = 0, epoch = 0;
    // The result is not checked; duration and epoch start at 0, so if the call leaves them unset
    // the epoch prints as "no epoch".
    getTimeBasedRetentionXattrs(path, &duration, &epoch);
    char epoch_text[CTIMESTR_SIZE] = "no epoch";
    if (epoch != 0)
        get_ctimestr(epoch, epoch_text);
    answer("%s: Time-based retention info:\n                     \t\t\t expiration time:  %s\n"
           "                     \t\t\t timeb duration:   %ld\n                     \t\t\t timeb epoch(%ld): %s",
           path, expires, static_cast<long>(duration), static_cast<long>(epoch), epoch_text);
    return 0;
}

void query_event(const char *path)
{
    time_t duration = -1, start = -1;
    // Only a successful call that leaves both values at -1 counts as "not set"; after a failed
    // call the info block is still traced with whatever values are present.
    if (getEventRetention(path, &duration, &start) == 0 && duration == -1 && start == -1) {
        answer("%s: event-based retention was not set", path);
        return;
    }
    char started[CTIMESTR_SIZE] = "not started";
    if (start != -1)
        get_ctimestr(start, started);
    answer("%s: event-based retention info:\n                     \t\t event duration:  %ld\n"
           "                     \t\t event epoch:     %s\n                     \t\t event triggered: %s",
           path, static_cast<long>(duration), started, start != -1 ? "yes" : "no");
}

int query_holds(const char *path)
{
    // Failing to allocate the pool ends the queries with -1.
    char **pool = alloc_hold_pool(kHoldSlots, path);
    if (pool == nullptr)
        return -1;
    int count = 0;
    // The result is not checked; count starts at 0, so nothing is printed when the getter fills
    // nothing.
    getHolds(path, pool, &count);
    for (int i = 0; i < count && i < kHoldSlots; ++i)
        answer("%s: hold[%d] = %s", path, i, pool[i]);
    free_hold_pool(pool, kHoldSlots);
    return 0;
}

void query_class(const char *path)
{
    char classname[INTAKE_CLASSNAME_MAX + 1] = "";
    // Result 1 means no class name is stored; any other nonzero result, or a failed lookup in the
    // collection's service-class file, traces nothing.
    int rc = getManagementClassName(path, classname);
    if (rc == 1) {
        answer("%s: Management class not set", path);
        return;
    }
    mgtclass_t mgt{};
    if (rc != 0 || lookupManagementClass(classname, &mgt, g_coll_mount) != 0)
        return;
    answer("%s: \n                  Management Class:     %s\n                  time-based duration:  %ld\n"
           "                  event_flag:           %s\n                  event based duration: %ld",
           path, classname, static_cast<long>(mgt.tm_duration), mgt.ev_flag == 1 ? "true" : "false",
           static_cast<long>(mgt.ev_duration));
}

int query_xattrs(const char *path)
{
    // A document is a regular file beneath the collection mount, reached without a symbolic link.
    int fd = mw_open_beneath(g_coll_mount, path);
    if (fd < 0)
        return -1;
    char **names = nullptr;
    int count = 0;
    // Each name and then the array are freed after printing; print_xattr reads the values on the
    // descriptor opened above.
    getXAttrList(path, &names, &count);
    answer("%s: found %d XAttrs", path, count);
    for (int i = 0; i < count; ++i) {
        print_xattr(path, fd, names[i]);
        free(names[i]);
    }
    free(names);
    close(fd);
    return 0;
}

void query_md5(const char *path)
{
    // 33 bytes, the MD5SUM_BUF_SIZE of a stored checksum; a result other than 0 or 1 traces
    // nothing.
    char md5sum[33] = "";
    int rc = getMd5sum(path, md5sum);
    if (rc == 0)
        answer("%s: md5sum: %s", path, md5sum);
    else if (rc == 1)
        answer("%s: md5sum not set", path);
}

} // namespace

int manage_test_entry(entry_t *file_entry)
{
    const int action = file_entry->opts.action;
    char *path = file_entry->path;
    // ACT_TEST_MASK also covers every query bit, so an entry with only queries passes; one with no
    // test or query bit is refused with message 1607.
    if ((action & ACT_TEST_MASK) == 0) {
        rm_msg_path(1607, "%1s: Unknown document management action for file", path);
        return -1;
    }
    // The actions run in this fixed order and their results are not checked: one that fails does
    // not stop the next.
    if (action & ACT_EVTRIGGER)
        triggerEvent(g_coll_mount, path);
    if (action & ACT_HOLD)
        addHold(g_coll_mount, path, file_entry->opts.holdname);
    if (action & ACT_DELHOLD)
        removeHold(g_coll_mount, path, file_entry->opts.holdname);
    if (action & ACT_XCLASS)
        setManagementClass(g_coll_mount, path, file_entry->opts.classname);
    // The result of the queries is not passed on, so this function returns 0 whenever at least one
    // test or query bit is set.
    if (action & ACT_QUERY_MASK)
        manage_queries(file_entry);
    return 0;
}

int manage_queries(entry_t *file_entry)
{
    const int action = file_entry->opts.action;
    const char *path = file_entry->path;
    // A query of expiration that finds none (1) ends the queries with 0; a failed one (-1) ends
    // them with -1.
    if (action & ACT_QEXPIRE) {
        int rc = query_expiration(path);
        if (rc != 0)
            return rc < 0 ? -1 : 0;
    }
    if (action & ACT_QEVENT)
        query_event(path);
    if ((action & ACT_QHOLD) && query_holds(path) != 0)
        return -1;
    if (action & ACT_QCLASS)
        query_class(path);
    if ((action & ACT_QXATTR) && query_xattrs(path) != 0)
        return -1;
    if (action & ACT_QMD5)
        query_md5(path);
    return 0;
}
