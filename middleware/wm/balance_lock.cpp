// The balance lock: a whole-file write lock on MW_BALANCE_LOCK_FILE that lets one node of the cluster
// balance at a time. The holder writes its node description into the file for the administrator; no
// program reads it. Problems with the description are reported on standard output and never cost the lock.
#include "balancer.h"

#include "mw_lock_ctl.h"
#include "mw_paths.h"
#include "wm_io.h"
#include "node_description.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Size of the answers of the node-identity tools.
constexpr int kIdentitySize = 1024;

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

} // namespace

int synchronize_balancers(int *lock_fd)
{
    int rc = *lock_fd == -1 ? test_and_get_lockfile(MW_BALANCE_LOCK_FILE, lock_fd) : test_and_get_lock(*lock_fd);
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
