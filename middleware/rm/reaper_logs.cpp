// Logging set-up of the document expirer: its message and trace logs in the log tree of its collection and
// node, at the collection's levels.
#include "reaper.h"

#include "mw_logging.h"
#include "mw_paths.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// "/vemk_utility/log/KWZID/dm/<mount>/<node>/<kind>/<file>"; the mount keeps its leading slash.
std::string log_path(const char *col_mnt, const char *nodeid, const char *kind, const char *file)
{
    return std::string(MW_LOG_TREE "/dm/") + col_mnt + "/" + nodeid + "/" + kind + "/" + file;
}

const char *base_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

int initLogs(const char *app_name, const char *col_mnt, const char *nodeid)
{
    int logging_level = 3, tracing_level = 3;
    mw_get_sarvik_logtrace_levels(const_cast<char *>(col_mnt), &logging_level, &tracing_level);
    std::string msg_path, trc_path;
    try {
        msg_path = log_path(col_mnt, nodeid, "logs", "de_log.txt");
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "Unable to allocate memory for logFile name\n");
        return -1;
    }
    try {
        trc_path = log_path(col_mnt, nodeid, "ffdc", "de_trace.txt");
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "Unable to allocate memory for trcFile name\n");
        return -1;
    }
    mw_open_logs("RM", base_name(app_name), msg_path.c_str(), trc_path.c_str(),
                 mw_msg_level_name(static_cast<unsigned>(logging_level)),
                 mw_trc_level_name(static_cast<unsigned>(tracing_level)));
    return 0;
}
