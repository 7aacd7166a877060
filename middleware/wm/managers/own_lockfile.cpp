// The lock files that the daemons make for themselves: the node-local instance locks, shepherd's node
// announcement, warden's status and right-to-run files.
//
// Each is the daemon's alone (mw_own_lockfile.h): a plain 0600 file of its user in a directory that nobody
// else may write, so no other user can open it and keep the daemon out with a lock of their own. A looser
// file left by an earlier version is replaced; a test of the lock is repeated when the name no longer names
// the file it was made on, so two daemons never hold the locks of two different files.
#include "wm_daemon.h"

#include "cm_utils.h"
#include "mw_lock_ctl.h"
#include "mw_logging.h"
#include "mw_own_lockfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kLockDirMode = 0755;

// Makes the directories of path that are missing. A failure shows when the file cannot be opened.
void make_parent_directories(const char *path)
{
    CxFilePath file;
    CxFilePath parent;
    if (CxInitFilePath(&file, path) && CxFilePathParent(&file, &parent))
        CxFilePathMkdirs(&parent, kLockDirMode);
}

} // namespace

int wm_test_and_get_own_lockfile(const char *path, int *lock_fd)
{
    MW_TRACE_ENTER();
    *lock_fd = -1;
    const int kTries = 3; // each retry follows a replacement of the file by another process
    for (int i = 0; i < kTries; ++i) {
        int fd = mw_open_own_lockfile(path);
        if (fd < 0 && errno == ENOENT) {
            make_parent_directories(path);
            fd = mw_open_own_lockfile(path);
        }
        if (fd < 0) {
            MW_MSG(WVX_LEVEL_ERROR, 9005, "Unable to initialize lockfile '%1s'", WVX_STRING, path);
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "'%s' cannot be used as a lock file: errno %d", WVX_STRING, path, WVX_INT,
                     errno);
            break;
        }
        int result = test_and_get_lock(fd);
        if (result < 0) {
            MW_MSG(WVX_LEVEL_ERROR, 9010, "Unable to test and get lockfile '%1s'", WVX_STRING, path);
            close(fd);
            break;
        }
        if (mw_path_names_open_file(path, fd) == 1) {
            *lock_fd = fd;
            MW_TRACE_EXIT();
            return result;
        }
        close(fd);
    }
    MW_TRACE_EXIT();
    return -1;
}

int wm_init_own_lockfile(const char *path)
{
    MW_TRACE_ENTER();
    int fd = mw_open_own_lockfile(path);
    if (fd < 0)
        MW_MSG(WVX_LEVEL_ERROR, 9030, "Unable to open file %1s for advisory locking: errno - %2d", WVX_STRING, path,
               WVX_INT, errno);
    MW_TRACE_EXIT();
    return fd;
}
