// intake's work on one document: the dispatch of an entry's actions, the eligibility test, the ingestion
// (commit, retention under the surrogate lock, retained mark, checksum, premigration and index lists) and
// the generation lookup through the cluster file system's inode scan.
//
// The ingestion-error mark says whether a document's ingestion completed: it is "-1" from the start of the
// ingestion and becomes "0" only once every step has succeeded, so an interrupted run never reads as done.
#include "intake.h"

#include "WvxTypes.h"
#include "dorn.h"
#include "mw_logging.h"
#include "mw_open_beneath.h"
#include "retention.h"
#include "retention_int.h"
#include "rm_document.h"
#include "rm_locking.h"
#include "rm_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

time_t (*intake_clock)(void) = [] { return time(nullptr); };

namespace {

void trace_path(int level, const char *format, const char *path)
{
    MW_TRACE(level, format, WVX_STRING, path);
}

// Closes the scan when it was opened.
struct InodeScan {
    dorn_iscan_t *scan = nullptr;
    ~InodeScan()
    {
        if (scan != nullptr)
            dorn_close_inodescan(scan);
    }
};

// The file-system handle of the device the last document was on. Finding a handle reads the whole mount
// table and resolves every component of the path; the documents of a list are on one file system, so the
// handle is found once per device instead of once per document. A handle that no longer matches its mount
// (the file system was mounted again) fails the scan's opening with ESTALE and is found afresh.
// Owned by this file; intake works on one document at a time, from one thread.
struct CachedFsHandle {
    dorn_fssnap_handle_t *fs = nullptr;
    dev_t dev = 0;
    ~CachedFsHandle() { drop(); }
    void drop()
    {
        if (fs != nullptr)
            dorn_free_fssnaphandle(fs);
        fs = nullptr;
    }
};
CachedFsHandle g_fs_handle;

// The handle of the file system fnameP is on, found afresh unless the cached one is for its device (or
// `fresh`); nullptr with errno set when there is none.
dorn_fssnap_handle_t *fs_handle_for(const char *fnameP, bool fresh)
{
    struct stat st;
    if (stat(fnameP, &st) != 0)
        return nullptr;
    if (!fresh && g_fs_handle.fs != nullptr && g_fs_handle.dev == st.st_dev)
        return g_fs_handle.fs;
    g_fs_handle.drop();
    g_fs_handle.fs = dorn_get_fssnaphandle_by_path(fnameP);
    g_fs_handle.dev = st.st_dev;
    return g_fs_handle.fs;
}

// An inode scan of the file system fnameP is on; nullptr with the failure reported.
dorn_iscan_t *open_scan_for(const char *fnameP)
{
    for (bool fresh : {false, true}) {
        dorn_fssnap_handle_t *fs = fs_handle_for(fnameP, fresh);
        if (fs == nullptr) {
            rm_msg_errno(1612, "%1s: dorn_get_fshandle_by_path failed. Errno %2d: %3s", fnameP, errno);
            return nullptr;
        }
        dorn_iscan_t *scan = dorn_open_inodescan(fs, nullptr, nullptr);
        if (scan != nullptr)
            return scan;
        if (errno != ESTALE || fresh)
            break;
    }
    rm_msg_errno(1613, "%1s: dorn_open_inodescan failed. Errno %2d: %3s", fnameP, errno);
    return nullptr;
}

} // namespace

int manage_file_entry(entry_t *entry)
{
    char head[128];
    uint32_t gen;
    memcpy(&gen, &entry->gen_num, sizeof gen);
    snprintf(head, sizeof head, "%" PRIu64 " %" PRIu32, entry->inode_num, gen);
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "ENTER inode and generation %s, SHOW text %s, path %s", WVX_STRING, head,
             WVX_STRING, entry->opts_str, WVX_STRING, entry->path);
    const int action = entry->opts.action;
    if ((action & (ACT_INGEST_MASK | ACT_TEST_MASK)) == 0) {
        rm_msg_path(1607, "%1s: Unknown document management action for file", entry->path);
        return -1;
    }
    if (action & ACT_DELETE)
        return 0;
    int result = 0;
    if (action & ACT_INGEST_MASK)
        result = manage_file_ingestion(entry);
    if (action & ACT_TEST_MASK)
        manage_test_entry(entry);
    return result;
}

int manage_file_ingestion(entry_t *entry)
{
    char *path = entry->path;
    // The index list receives the values of the list record.
    const uint64_t record_inode = entry->inode_num;
    const int record_gen = entry->gen_num;
    int eligible = 0;
    if (check_eligible_candidate(entry, &eligible) != 0)
        return -1;
    if (!eligible) {
        trace_path(WVX_LEVEL_DEBUG_MID, "%s: NO ACTION, file is not eligible for ingestion", path);
        return 0;
    }
    trace_path(WVX_LEVEL_DEBUG_MAX, "%s: file is ready for ingestion", path);
    if (setIngestError(g_coll_mount, path, -1) != 0) {
        rm_msg_path(1620, "%1s: Error occurred while setting ingest error xattr", path);
        return -1;
    }

    int status = -1;
    int result = 0;
    int retained = 0;
    int present = 0;
    int migrated = 0;
    if (g_reapply_policy && setReapply(g_coll_mount, path) != 0) {
        rm_msg_path(1622, "%1s: Ingest failed while setting reapply policy xattr", path);
        result = -1;
        goto done;
    }
    if (g_implicit_commit == 1 && commit(g_coll_mount, path) != 0) {
        rm_msg_path(1619, "%1s: Ingest failed while committing file", path);
        result = -1;
        goto done;
    }
    if (getRetainedStatus(path, &retained) != 0) {
        result = -1;
        goto done;
    }
    if (g_reapply_policy || !retained) {
        if (manage_retention(entry) != 0) {
            result = -1;
            goto done;
        }
        trace_path(WVX_LEVEL_DEBUG_MAX, "%s: setting retained xattr", path);
        if (setRetained(g_coll_mount, path) != 0) {
            rm_msg_path(1624, "%1s: Failed to set retained xattr", path);
            result = -1;
            goto done;
        }
    }
    if (g_commitandretainonly) {
        status = 0;
        goto done;
    }
    if (getMd5sumStatus(path, &present) != 0) {
        result = -1;
        goto done;
    }
    if (!present) {
        if (setMd5sum(g_coll_mount, path) != 0) {
            rm_msg_errno(1611, "%1s: Failed to set md5 checksum. Errno %2d: %3s", path, errno);
            result = -1;
            goto done;
        }
        trace_path(WVX_LEVEL_DEBUG_MAX, "%s: set md5sum", path);
    }
    is_premigrated(path, &migrated);
    if (migrated)
        trace_path(WVX_LEVEL_DEBUG_MID, "%s: file was previously premigrated", path);
    else
        add_premigrate_candidate(path);
    add_extensible_candidate(path, record_inode, record_gen);
    if (g_reapply_policy && removeReapply(g_coll_mount, path) != 0) {
        rm_msg_path(1621, "%1s: Ingest failed while deleting reapply policy xattr", path);
        result = -1;
        goto done;
    }
    status = 0;

done:
    if (status != 0)
        rm_msg_path(1626, "%s: Ingestion failed.", path);
    if (setIngestError(g_coll_mount, path, status) != 0) {
        rm_msg_path(1620, "%1s: Error occurred while setting ingest error xattr", path);
        result = -1;
    }
    trace_path(WVX_LEVEL_DEBUG_MAX, "EXIT %s", path);
    return result;
}

int manage_retention(entry_t *entry)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "ENTER %s", WVX_STRING, entry->path);
    int lock = procure_exclusive_access(g_coll_mount, entry->path);
    if (lock < 0) {
        rm_msg_path(1627, "%s: Failed to get lock", entry->path);
        return -1;
    }
    const entryopts_t &o = entry->opts;
    int result = 0;
    if ((o.action & ACT_TMRET) &&
        setTimeBasedRetentionNoLock(g_coll_mount, entry->path, o.tm_duration, o.tm_epoch) != 0) {
        rm_msg_path(1616, "%1s: Failed to successfully set time-based retention", entry->path);
        result = -1;
    } else if ((o.action & ACT_EVRET) && setEventRetentionNoLock(g_coll_mount, entry->path, o.ev_duration) != 0) {
        rm_msg_path(1617, "%1s: Ingest failed while setting event-based retention", entry->path);
        result = -1;
    } else if ((o.action & ACT_CLASS) && setManagementClassName(entry->path, o.classname) != 0) {
        rm_msg_path(1623, "%1s: Ingest failed while setting the management class name", entry->path);
        result = -1;
    }
    release_exclusive_access(lock);
    close(lock);
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "EXIT");
    return result;
}

int check_eligible_candidate(entry_t *entry, int *eligible)
{
    *eligible = 0;
    const char *path = entry->path;
    // The document is judged as every change will reach it: beneath the collection mount, without following
    // a symbolic link anywhere on the way.
    ScopedFd doc(mw_open_beneath(g_coll_mount, path));
    struct stat st;
    if (doc.get() < 0 || fstat(doc.get(), &st) != 0) {
        int err = errno;
        if (err == ENOENT) {
            MW_MSG(WVX_LEVEL_WARN, 1003, "%1s: File does not exist", WVX_STRING, path);
            return 0;
        }
        // Documents are regular files of the collection; a symbolic link on the way, a path outside the mount
        // or anything but a regular file named in a list is left alone.
        if (err == ELOOP || err == EXDEV || err == EINVAL) {
            trace_path(WVX_LEVEL_DEBUG_MID, "%s: NO ACTION, not a regular file beneath the collection mount", path);
            return 0;
        }
        rm_msg_errno(1601, "Unable to stat file %1s: errno %2d: %3s", path, err);
        return -1;
    }
    const uint32_t inode = static_cast<uint32_t>(st.st_ino);
    uint32_t gen = 0;
    if (get_gen_num(path, inode, inode + 1, &gen) != 0) {
        rm_msg_path(1610, "%1s: Failed to get generation number", path);
        return -1;
    }
    entry->inode_num = st.st_ino;
    memcpy(&entry->gen_num, &gen, sizeof gen);
    int committed = 0;
    if (getImmutable(doc.get(), &committed) != 0) {
        rm_msg_path(1618, "%1s: Failed to determine if file is committed", path);
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "%s: %s commit mode. File is %s", WVX_STRING, path, WVX_STRING,
             g_implicit_commit ? "Implicit" : "Explicit", WVX_STRING, committed ? "committed" : "not committed");
    const time_t rested = intake_clock() - st.st_ctime;
    *eligible = committed || (g_implicit_commit && rested >= g_commit_timeout) ? 1 : 0;
    return 0;
}

int get_gen_num(const char *fnameP, uint32_t startinode, uint32_t endinode, uint32_t *gen_ptr)
{
    InodeScan s;
    s.scan = open_scan_for(fnameP);
    if (s.scan == nullptr)
        return -1;
    if (startinode != 0 && dorn_seek_inode(s.scan, startinode) != 0) {
        rm_msg_errno(1614, "%1s: dorn_seek_inode failed. Errno %2d: %3s", fnameP, errno);
        return -1;
    }
    for (;;) {
        const dorn_iattr_t *rec = nullptr;
        if (dorn_next_inode(s.scan, endinode, &rec) != 0) {
            rm_msg_errno(1615, "%1s: dorn_next_inode failed. Errno %2d: %3s", fnameP, errno);
            return -1;
        }
        if (rec == nullptr || rec->inode > endinode)
            break;
        // Only the document's own record gives its generation.
        if (rec->inode == startinode)
            *gen_ptr = rec->generation;
    }
    return 0;
}
