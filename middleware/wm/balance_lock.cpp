// The balance lock: a whole-file write lock on MW_BALANCE_LOCK_FILE that lets one node of the cluster
// balance at a time. The holder writes its node description into the file for the administrator; no
// program reads it. Problems with the description are reported on standard output and never cost the lock.
#include "balancer.h"

#include "mw_lock_ctl.h"
#include "mw_logging.h"
#include "mw_own_lockfile.h"
#include "mw_paths.h"
#include "wm_io.h"
#include "node_description.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Size of the answers of the node-identity tools.
constexpr int kIdentitySize = 1024;
const char kBalanceLockDir[] = MW_UTILITY_ROOT "/load";
constexpr mode_t kBalanceLockDirMode = 0755;

// Replaces the file's content by this node's description; the reason on standard output when it cannot.
int write_description(int lock_fd)
{
    char ip[kIdentitySize], hostname[kIdentitySize];
    if (get_nodeip(ip, sizeof ip) != 0) {
        puts("Unable to get node ip");
        return -1;
    }
    if (get_nodehostname(hostname, sizeof hostname) != 0) {
        puts("Unable to get node hostname");
        return -1;
    }
    char *text = format_node_description(ip, hostname);
    if (text == nullptr) {
        puts("Unable to produce balance file text");
        return -1;
    }
    int rc = -1;
    if (lseek(lock_fd, 0, SEEK_SET) != 0)
        puts("Unable to seek to update balance file text");
    else if (ftruncate(lock_fd, 0) != 0)
        puts("Unable to truncate balance file text");
    else if (!wm_write_all(lock_fd, text, strlen(text)))
        puts("Unable to produce balance file text");
    else
        rc = 0;
    free(text);
    return rc;
}

// Opens the balance lock file, making its directory when missing: a plain 0600 file of this process's user in
// a directory nobody else may write (mw_own_lockfile.h), so that no user can keep the cluster from
// balancing with a lock of their own. The descriptor, or -1 after message 9005.
int open_balance_lock()
{
    int fd = mw_open_own_lockfile(MW_BALANCE_LOCK_FILE);
    if (fd < 0 && errno == ENOENT) {
        mkdir(kBalanceLockDir, kBalanceLockDirMode);
        fd = mw_open_own_lockfile(MW_BALANCE_LOCK_FILE);
    }
    if (fd < 0)
        MW_MSG(WVX_LEVEL_ERROR, 9005, "Unable to initialize lockfile '%1s'", WVX_STRING, MW_BALANCE_LOCK_FILE);
    return fd;
}

} // namespace

int synchronize_balancers(int *lock_fd)
{
    // A file replaced since the last attempt is opened anew: its lock is the one the other nodes test.
    if (*lock_fd != -1 && mw_path_names_open_file(MW_BALANCE_LOCK_FILE, *lock_fd) != 1) {
        close(*lock_fd);
        *lock_fd = -1;
    }
    if (*lock_fd == -1 && (*lock_fd = open_balance_lock()) == -1)
        return -1;
    int rc = test_and_get_lock(*lock_fd);
    if (rc == 0 && mw_path_names_open_file(MW_BALANCE_LOCK_FILE, *lock_fd) != 1) {
        // Replaced while it was being taken: another node may hold the new file's lock.
        close(*lock_fd);
        *lock_fd = -1;
        return 1;
    }
    if (rc < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 9010, "Unable to test and get lockfile '%1s'", WVX_STRING, MW_BALANCE_LOCK_FILE);
        close(*lock_fd);
        *lock_fd = -1;
    }
    if (rc != 0)
        return rc;
    update_balance_file(*lock_fd);
    return 0;
}

void desynchronize_balancers(int lock_fd)
{
    if (lock_fd >= 0)
        release_lock(lock_fd);
}

int update_balance_file(int lock_fd)
{
    if (write_description(lock_fd) == 0)
        return 0;
    clear_balance_file(lock_fd);
    return -1;
}

void clear_balance_file(int lock_fd)
{
    if (ftruncate(lock_fd, 0) != 0)
        puts("Unable to truncate balance file text");
}
