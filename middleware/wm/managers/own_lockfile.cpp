// The lock files that the daemons make for themselves: the node-local instance locks, shepherd's node
// announcement, warden's status and right-to-run files.
//
// Unlike the lock files that every user shares (mode 0777), these belong to the daemon: mode 0644, never
// opened through a symbolic link. The instance locks lie in the node's lock directory, which only root may
// write; a file there that is not a plain file of the daemon's user still fails the test (the daemon retries
// until an administrator removes it), since it would let its owner hold the lock and keep the daemon out.
#include "wm_daemon.h"

#include "cm_utils.h"
#include "mw_lock_ctl.h"
#include "mw_logging.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kOwnLockFileMode = 0644;
constexpr mode_t kLockDirMode = 0755;

// Makes the directories of path that are missing. A failure shows when the file cannot be opened.
void make_parent_directories(const char *path)
{
    CxFilePath file;
    CxFilePath parent;
    if (CxInitFilePath(&file, path) && CxFilePathParent(&file, &parent))
        CxFilePathMkdirs(&parent, kLockDirMode);
}

// Opens or creates path without following a link, making missing directories when make_dirs is set. A new
// file gets kOwnLockFileMode whatever the umask; it is created exclusively, so an existing file's mode is
// never changed.
int open_own_file(const char *path, bool make_dirs)
{
    const int kTries = 3; // a directory made, another process creating the file first
    for (int i = 0; i < kTries; ++i) {
        int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnLockFileMode);
        if (fd >= 0) {
            fchmod(fd, kOwnLockFileMode);
            return fd;
        }
        if (errno == ENOENT && make_dirs)
            make_parent_directories(path);
        else if (errno == ENOENT)
            return -1;
        else if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// A file under a world-writable directory must be a regular file of our own user.
bool is_ours(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

} // namespace

int wm_test_and_get_own_lockfile(const char *path, int node_local, int *lock_fd)
{
    MW_TRACE_ENTER();
    *lock_fd = -1;
    int fd = open_own_file(path, true);
    if (fd < 0 || (node_local && !is_ours(fd))) {
        MW_MSG(WVX_LEVEL_ERROR, 9005, "Unable to initialize lockfile '%1s'", WVX_STRING, path);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "'%s' cannot be used as a lock file: %s", WVX_STRING, path, WVX_STRING,
                 fd < 0 ? "cannot be opened or created" : "not a regular file of this user");
        if (fd >= 0)
            close(fd);
        MW_TRACE_EXIT();
        return -1;
    }
    int result = test_and_get_lock(fd);
    if (result < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 9010, "Unable to test and get lockfile '%1s'", WVX_STRING, path);
        close(fd);
    } else {
        *lock_fd = fd;
    }
    MW_TRACE_EXIT();
    return result;
}

int wm_init_own_lockfile(const char *path)
{
    MW_TRACE_ENTER();
    int fd = open_own_file(path, false);
    if (fd < 0)
        MW_MSG(WVX_LEVEL_ERROR, 9030, "Unable to open file %1s for advisory locking: errno - %2d", WVX_STRING, path,
               WVX_INT, errno);
    MW_TRACE_EXIT();
    return fd;
}
