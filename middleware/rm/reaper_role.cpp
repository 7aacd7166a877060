// The collection's expirer role: one reaper per collection in the cluster, decided by the write lock on
// "<mount>/locks/document_expirer" on the collection's cluster file system.
//
// A newer run waits for the lock; the running one releases it at every hand-over point, gives a waiting
// run a second to take it and tests it again. Finding it taken, the older run stops, so a fresh list wins.
#include "reaper.h"

#include "cmlog.h"
#include "mw_lock_ctl.h"
#include "mw_logging.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Longest lock path, in characters; a longer one is never cut (it would name another file).
const int kLockPathMax = 1023;
const unsigned kOfferSeconds = 1; // time a waiting run gets to take the released lock

// The expirer lock's descriptor, -1 while none is open.
int runone_lock_fd = -1;

// Forms the expirer lock path of colmount into path; false when it does not fit.
bool expirer_lock(const char *colmount, char (&path)[kLockPathMax + 1])
{
    int n = snprintf(path, sizeof path, "%s/locks/%s", colmount, "document_expirer");
    return n >= 0 && n <= kLockPathMax;
}

} // namespace

int supercede_processes(const char *colmount)
{
    char lock[kLockPathMax + 1];
    if (!expirer_lock(colmount, lock)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "Unable to determine if document expirer is already running for this collection using '%s'.",
                 WVX_STRING, colmount);
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID,
             "Checking if document expirer is already running for this collection using '%s'.", WVX_STRING, lock);
    switch (test_and_get_lockfile(lock, &runone_lock_fd)) {
    case 0:
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "This document expirer has started and acquired an advisory lock on '%s'.",
                 WVX_STRING, lock);
        return 0;
    case 1:
        if (get_lock(runone_lock_fd) != 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                     "Unable to supercede document expirer that is already running for this collection using '%s'.",
                     WVX_STRING, lock);
            return -1;
        }
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "Superceded document expirer that is already running for this collection using '%s'.", WVX_STRING,
                 lock);
        return 0;
    default:
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "Unable to determine if document expirer is already running for this collection using '%s'.",
                 WVX_STRING, lock);
        return -1;
    }
}

int offer_to_be_superceded(const char *colmount)
{
    char lock[kLockPathMax + 1];
    if (!expirer_lock(colmount, lock))
        return -1;
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Offering to be superceded by newer document expirer for this collection using '%s'.",
             WVX_STRING, lock);
    if (release_lock(runone_lock_fd) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to release lock '%s'.", WVX_STRING, lock);
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN,
             "This document expirer has offered to be superceded by releasing the advisory lock on '%s'.", WVX_STRING,
             lock);
    sleep(kOfferSeconds);
    close(runone_lock_fd);
    runone_lock_fd = -1;
    switch (test_and_get_lockfile(lock, &runone_lock_fd)) {
    case 0:
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "This document expirer has NOT been superceded by a newer one as determined by acquiring an advisory "
                 "lock on '%s'.",
                 WVX_STRING, lock);
        return 0;
    case 1:
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "This document expirer has been superceded by a newer one as determined by acquiring an advisory "
                 "lock on '%s'.",
                 WVX_STRING, lock);
        return 1;
    default:
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "Unable to determine if newer document expirer is already running for this collection using '%s'.",
                 WVX_STRING, lock);
        return -1;
    }
}
