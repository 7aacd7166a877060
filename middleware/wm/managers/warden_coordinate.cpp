// One warden per node, collection and component: the node-local instance lock, then the cluster-wide
// lock of the component's status file, held in this node's name for the life of the process (on each
// status the file published since: warden_status.cpp).
#include "warden.h"

#include "cm_utils.h"
#include "mw_logging.h"
#include "mw_own_lockfile.h"
#include "mw_paths.h"
#include "wm_daemon.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The instance lock lies below this directory in the node's lock directory, both of which warden makes for
// itself and only root may write.
const char kInstanceLockSubdir[] = "warden_locks";
const char kInstanceLockDir[] = MW_NODE_LOCK_DIR "/warden_locks/";
const char kStatusDir[] = "/vemk_utility/load/collections/";
constexpr mode_t kStatusDirMode = 0755;

// A formatted name that does not fit its buffer is refused (logged), never cut: a cut name could be
// another component's lock or status file.
bool name_fits(int len, const char *what, char *mountpoint, char *processname)
{
    if (len >= 0 && len < WARDEN_NAME_SIZE)
        return true;
    MW_MSG(WVX_LEVEL_ERROR, 6210,
           "Unable to form the %1s name for process '%2s' in collection '%3s': it does not fit in %4d bytes.",
           WVX_STRING, what, WVX_STRING, processname, WVX_STRING, mountpoint, WVX_INT, WARDEN_NAME_SIZE);
    return false;
}

// Takes the node-local instance lock into runone_lock_fd: 0 taken, 1 held by another warden; retried
// every 10 seconds while the test fails (message 6201).
int take_instance_lock(char *lockname, char *mountpoint, char *processname)
{
    for (;;) {
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Testing instance lock '%s'", WVX_STRING, lockname);
        int rc = -1;
        std::string dirs = std::string(kInstanceLockSubdir) + "/" + mountpoint;
        if (wm_make_own_dirs(MW_NODE_LOCK_DIR, dirs.c_str()) == 0)
            rc = wm_test_and_get_own_lockfile(lockname, &runone_lock_fd);
        else
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unusable lock directory below '%s' for '%s': errno %d", WVX_STRING,
                     MW_NODE_LOCK_DIR, WVX_STRING, mountpoint, WVX_INT, errno);
        if (rc != -1)
            return rc;
        MW_MSG(WVX_LEVEL_ERROR, 6201,
               "Unable to determine if process manager is already running on node '%1s' for process '%2s' for "
               "collection '%3s' using '%4s'. Sleeping and trying again",
               WVX_STRING, uniquenodeid, WVX_STRING, processname, WVX_STRING, mountpoint, WVX_STRING, lockname);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to test instance lock '%s'. Sleeping and trying again", WVX_STRING,
                 lockname);
        sleep(WM_RETRY_SECONDS);
    }
}

// Whether another process announces this node's component: 1 when it holds the write lock of the status
// file, 0 when nobody does (or there is no file yet), -1 when that cannot be told or the status directories
// are not the daemon's own (made when missing: the node's directory and the collection's above it, which
// holds the staging file, must be closed to others). A read lock announces nothing and is not counted.
int status_held_elsewhere(const char *statusname)
{
    const std::string name(statusname);
    const std::string node_dir = name.substr(0, name.rfind('/'));
    const std::string collection_dir = node_dir.substr(0, node_dir.rfind('/'));
    CxFilePath dir;
    if (CxInitFilePath(&dir, node_dir.c_str()))
        CxFilePathMkdirs(&dir, kStatusDirMode);
    for (const std::string *closed : {&node_dir, &collection_dir}) {
        int dir_fd = mw_open_closed_dir(closed->c_str());
        if (dir_fd < 0)
            return -1;
        close(dir_fd);
    }
    int fd = open(statusname, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int rc = fcntl(fd, F_GETLK, &lock);
    close(fd);
    if (rc != 0)
        return -1;
    return lock.l_type == F_WRLCK ? 1 : 0;
}

// Tests the status file's lock: 0 free, 1 held by another process (message 6231); retried every 10
// seconds while the test fails (message 6230).
int test_status_lock(char *statusname, char *mountpoint, char *processname)
{
    for (;;) {
        int rc = status_held_elsewhere(statusname);
        if (rc == 1) {
            MW_MSG(WVX_LEVEL_ERROR, 6231,
                   "Lock '%1s' is already held to announce to the cluster that node '%2s' is managing process '%3s' "
                   "for collection '%4s'. This should be impossible.",
                   WVX_STRING, statusname, WVX_STRING, uniquenodeid, WVX_STRING, processname, WVX_STRING, mountpoint);
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Status file '%s' is locked by another process", WVX_STRING, statusname);
        }
        if (rc != -1)
            return rc;
        MW_MSG(WVX_LEVEL_ERROR, 6230,
               "Error acquiring lock on '%1s' to announce to the cluster that node '%2s' is managing process '%3s' "
               "for collection '%4s'. Sleeping and trying again.",
               WVX_STRING, statusname, WVX_STRING, uniquenodeid, WVX_STRING, processname, WVX_STRING, mountpoint);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to lock status file '%s'. Sleeping and trying again", WVX_STRING,
                 statusname);
        sleep(WM_RETRY_SECONDS);
    }
}

// The first status: managed, not running, enabled as the control script answers, published whole and
// locked into *fd; retried until published.
void announce(char *statusname, char *mountpoint, char *controlscript, char *processname, int *fd)
{
    for (;;) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID,
                 "Calling updateRunningStatus to indicate we are managing process '%s' for collection '%s' on node "
                 "'%s'",
                 WVX_STRING, processname, WVX_STRING, mountpoint, WVX_STRING, uniquenodeid);
        int enabled = process_enabled(mountpoint, controlscript);
        if (warden_status_publish(statusname, fd, getpid(), enabled) == 0)
            return;
        MW_MSG(WVX_LEVEL_ERROR, 6232,
               "Unable to write '%1s' to announce to the cluster that we are managing process '%2s' for collection "
               "'%3s' on node '%4s'. Sleeping and trying again.",
               WVX_STRING, statusname, WVX_STRING, processname, WVX_STRING, mountpoint, WVX_STRING, uniquenodeid);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to write status file '%s'. Sleeping and trying again", WVX_STRING,
                 statusname);
        sleep(WM_RETRY_SECONDS);
    }
}

} // namespace

int coordinate_manager(char *mountpoint, char *controlscript, char *processname, int *managing_info_fd)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "mountpoint=%s", WVX_STRING, mountpoint);
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "processname=%s", WVX_STRING, processname);
    char lockname[WARDEN_NAME_SIZE];
    char statusname[WARDEN_NAME_SIZE];
    int lock_len = snprintf(lockname, sizeof lockname, "%s/%s/%s", kInstanceLockDir, mountpoint, processname);
    int status_len = snprintf(statusname, sizeof statusname, "%s/%s/%s/%s", kStatusDir, mountpoint, uniquenodeid,
                              processname);
    if (!name_fits(lock_len, "instance lock", mountpoint, processname) ||
        !name_fits(status_len, "status file", mountpoint, processname))
        return -1;

    if (take_instance_lock(lockname, mountpoint, processname) == 1) {
        MW_MSG(WVX_LEVEL_INFO, 6213,
               "Process manager IS already running on node '%1s' for collection '%2s' for process '%3s' as "
               "determined by an advisory lock being held on '%4s'.",
               WVX_STRING, uniquenodeid, WVX_STRING, mountpoint, WVX_STRING, processname, WVX_STRING, lockname);
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Another process manager holds '%s'", WVX_STRING, lockname);
        return 1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "No process manager running for process '%s' in collection '%s'", WVX_STRING,
             processname, WVX_STRING, mountpoint);
    if (test_status_lock(statusname, mountpoint, processname) == 1)
        return 1;
    *managing_info_fd = -1;
    announce(statusname, mountpoint, controlscript, processname, managing_info_fd);
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Locked status file '%s'", WVX_STRING, statusname);
    return 0;
}
