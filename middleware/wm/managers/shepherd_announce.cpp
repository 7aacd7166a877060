// shepherd's single-instance check and its announcement to the cluster.
//
// The node-local instance lock, in the node's lock directory that only root may write, keeps a second
// shepherd off the node; the announcement file on the utility file system is locked in this node's name for
// the life of the process, which every node can see. Neither lock is ever released: both end with the
// process.
#include "shepherd.h"

#include "mw_logging.h"
#include "mw_paths.h"
#include "node_description.h"
#include "wm_daemon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char kInstanceLock[] = MW_NODE_LOCK_DIR "/shepherd_lock";
// The announcement block: the node description, a NUL, blanks up to its end.
constexpr size_t kNodeInfoSize = 65536;
constexpr int kNodeToolAnswerSize = 1024;

// Tests the lock of path until the test gives an answer other than an error, logging each error with
// message `number` (text, path and node id in the order given by path_first) and sleeping between tries.
int test_lock_until_answered(const char *path, bool node_local, int *fd, const char *nodeid, int number,
                             const char *text, bool path_first)
{
    for (;;) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Testing lock '%s'.", WVX_STRING, path);
        // A node-local lock is trusted only in the node's lock directory of our own user.
        int result = -1;
        if (!node_local || wm_make_own_dirs(MW_NODE_LOCK_DIR, "") == 0)
            result = wm_test_and_get_own_lockfile(path, fd);
        if (result != -1)
            return result;
        const char *first = path_first ? path : nodeid;
        const char *second = path_first ? nodeid : path;
        MW_MSG(WVX_LEVEL_ERROR, number, text, WVX_STRING, first, WVX_STRING, second);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, text, WVX_STRING, first, WVX_STRING, second);
        sleep(WM_RETRY_SECONDS);
    }
}

} // namespace

int coordinate_manager(const char *nodeid)
{
    std::string announcement = std::string(MW_LOAD_NODES_DIR) + "/" + nodeid;

    int result = test_lock_until_answered(
        kInstanceLock, true, &runone_lock_fd, nodeid, 6001,
        "Unable to determine if collections are already being managed on this node '%1s' using '%2s'", false);
    if (result == 1) {
        MW_MSG(WVX_LEVEL_INFO, 6015, "Collections are already being managed for node '%1s'. Determined using '%2s'",
               WVX_STRING, nodeid, WVX_STRING, kInstanceLock);
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Collections are already being managed for node '%s'. Determined using '%s'",
                 WVX_STRING, nodeid, WVX_STRING, kInstanceLock);
        return 1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "No collection manager runs on node '%s'.", WVX_STRING, nodeid);

    result = test_lock_until_answered(
        announcement.c_str(), false, &managing_info_fd, nodeid, 6024,
        "Error acquiring lock on '%1s' to announce to the cluster that node '%2s' is managing collections.", true);
    if (result == 1) {
        const char text[] = "Lock '%1s' is already held to announce to the cluster that node '%2s' is managing "
                            "collections. This should be impossible.";
        MW_MSG(WVX_LEVEL_ERROR, 6025, text, WVX_STRING, announcement.c_str(), WVX_STRING, nodeid);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, text, WVX_STRING, announcement.c_str(), WVX_STRING, nodeid);
        return 1;
    }

    while (write_nodeinfo_file(managing_info_fd) != 0) {
        const char text[] = "Unable to write '%1s' to announce to the cluster that we are managing collections on "
                            "node '%2s'. Sleeping and trying again.";
        MW_MSG(WVX_LEVEL_ERROR, 6026, text, WVX_STRING, announcement.c_str(), WVX_STRING, nodeid);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, text, WVX_STRING, announcement.c_str(), WVX_STRING, nodeid);
        sleep(WM_RETRY_SECONDS);
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Announced to the cluster in '%s' that node '%s' is managing collections.",
             WVX_STRING, announcement.c_str(), WVX_STRING, nodeid);
    return 0;
}

int write_nodeinfo_file(int fd)
{
    char ip[kNodeToolAnswerSize];
    char hostname[kNodeToolAnswerSize];
    if (get_nodeip(ip, sizeof ip) != 0) {
        printf("Unable to get node ip\n");
        return -1;
    }
    if (get_nodehostname(hostname, sizeof hostname) != 0) {
        printf("Unable to get node hostname\n");
        return -1;
    }
    char *block = static_cast<char *>(malloc(kNodeInfoSize));
    char *description = format_node_description(ip, hostname);
    if (block == nullptr || description == nullptr) {
        printf("Unable to produce node file text\n");
        free(block);
        free(description);
        return -1;
    }
    memset(block, ' ', kNodeInfoSize);
    // The description and its NUL at the start; a description too long for the block is cut, as a
    // size-limited format cuts it.
    snprintf(block, kNodeInfoSize, "%s", description);
    free(description);
    int result = 0;
    if (lseek(fd, 0, SEEK_SET) != 0) {
        printf("Unable to seek to update node file text\n");
        result = -1;
    } else if (write(fd, block, kNodeInfoSize) != static_cast<ssize_t>(kNodeInfoSize)) {
        printf("Unable to produce node file text\n");
        result = -1;
    }
    free(block);
    return result;
}
