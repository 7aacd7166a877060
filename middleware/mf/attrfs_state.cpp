// attrfs's program-wide state: the collection mount, its utility paths, the logging set-up and the
// refresh of the collection's log levels.
#include "attrfs.h"
#include "mw_collection_config.h"
#include "mw_logging.h"
#include "mw_paths.h"
#include "mw_uniquenodeid.h"

#include <libgen.h>
#include <limits.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

char col_mnt[1024];

// The program-wide flag of the retention services: attrfs never runs a normal ingestion.
int b_is_normal_ingestion = 0;

namespace {

constexpr int kNodeIdSize = 50;
constexpr time_t kLevelRefreshSeconds = 10;
constexpr int kMsgLevelsUnreadable = 5033;
const char kLevelsUnreadableText[] = "Error retrieving logging and tracing levels.";

// The levels last applied; -1 (no collection level is negative here) until the first refresh, so a
// collection configured 0/0 is applied at start and starts quiet.
long long curloglevel = -1;
long long curtrclevel = -1;
time_t last_update_time = 0;
time_t system_clock() { return time(nullptr); }
mf::LevelClock level_clock = system_clock;
// One refresh at a time; a thread that finds a refresh running goes on with the levels as they are.
std::mutex refresh_mutex;

std::string own_mount;

std::string log_path(const char *node_id, const char *dir, const char *file)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s/%s/%s/%s/%s", MW_LOG_TREE, "mf", col_mnt, node_id, dir, file);
    return path;
}

} // namespace

std::string attrfs_utility_path(const char *relative) { return std::string(col_mnt) + "/" + relative; }

int initLogs(const char *argv0)
{
    char node_id[kNodeIdSize] = {};
    if (get_uniquenodeid(node_id, sizeof node_id) != 0) {
        fprintf(stderr, "\nERROR: Unable to obtain unique node id.\n");
        return -1;
    }
    std::string msg_path = log_path(node_id, "logs", "mf_log.txt");
    std::string trc_path = log_path(node_id, "ffdc", "mf_trace.txt");
    std::string name = argv0 != nullptr ? argv0 : "attrfs";
    mw_open_logs("MF", basename(name.data()), msg_path.c_str(), trc_path.c_str(), "INFO", "DEBUG_MAX");
    return 0;
}

int mf::getAndSetLogLevels(const char *colmnt)
{
    std::unique_lock<std::mutex> guard(refresh_mutex, std::try_to_lock);
    time_t now = level_clock();
    if (!guard.owns_lock() || now - last_update_time < kLevelRefreshSeconds)
        return 0;
    last_update_time = now;

    unsigned int log_level = 0;
    unsigned int trc_level = 0;
    if (get_logging_and_tracing_levels(colmnt, &log_level, &trc_level) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s", WVX_STRING, kLevelsUnreadableText);
        MW_MSG(WVX_LEVEL_ERROR, kMsgLevelsUnreadable, kLevelsUnreadableText);
        fprintf(stderr, "\n%s%dE %s.\n", "KWZID_MF", kMsgLevelsUnreadable, kLevelsUnreadableText);
        return -1;
    }
    if (log_level != curloglevel) {
        if (const char *name = mw_msg_level_name(log_level))
            msgLevelStr = name;
        if (msgLevelStr != nullptr)
            WvxSetObjProp(msgLogger, "level", msgLevelStr);
        curloglevel = log_level;
    }
    if (trc_level != curtrclevel) {
        if (const char *name = mw_trc_level_name(trc_level))
            trcLevelStr = name;
        if (trcLevelStr != nullptr)
            WvxSetObjProp(trcLogger, "level", trcLevelStr);
        curtrclevel = trc_level;
    }
    return 0;
}

void mf::setLevelClock(LevelClock clock) { level_clock = clock != nullptr ? clock : system_clock; }

void attrfs_set_own_mount(const char *mountpoint)
{
    char resolved[PATH_MAX];
    own_mount = realpath(mountpoint, resolved) != nullptr ? resolved : mountpoint;
    if (own_mount == "/")
        own_mount.clear(); // a mount over the root hides nothing of the host tree from itself
}

bool attrfs_is_own_mount(const char *path)
{
    size_t n = own_mount.size();
    return n > 0 && strncmp(path, own_mount.c_str(), n) == 0 && (path[n] == '\0' || path[n] == '/');
}
