// Logging set-up of the audit insert module.
#include "el_logging.h"

#include "mw_logging.h"
#include "mw_paths.h"

#include <string>

namespace {

// "/vemk_utility/log/KWZID/el/<mount>/<node>/<kind>/<file>"; the mount keeps its leading slash.
std::string log_path(const char *col_mnt, const char *nodeid, const char *kind, const char *file)
{
    return std::string(MW_LOG_TREE "/el/") + col_mnt + "/" + nodeid + "/" + kind + "/" + file;
}

} // namespace

int initLogs(const char *col_mnt, const char *nodeid)
{
    try {
        const std::string msg_path = log_path(col_mnt, nodeid, "logs", "loginsert_log.txt");
        const std::string trc_path = log_path(col_mnt, nodeid, "ffdc", "loginsert_trace.txt");
        mw_open_logs("EL", "auditpost", msg_path.c_str(), trc_path.c_str(), "INFO", "DEBUG_MAX");
    } catch (const std::bad_alloc &) {
        // Runs on without logs, as with an unreadable properties file.
    }
    getAndSetLogLevels(col_mnt);
    return 0;
}

void closeLogs(void) { mw_close_logs(); }
