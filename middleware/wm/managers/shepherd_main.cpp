// shepherd's entry: command line, logs, waiting for the utility file system, node id, daemonizing, the
// single-instance check and announcement, then the monitoring loop.
#include "shepherd.h"

#include "mw_logging.h"
#include "mw_paths.h"
#include "mw_uniquenodeid.h"
#include "wm_daemon.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kComponentName[] = "WM";
// Before the node id is known the logs go to the node's own disk, afterwards to the cluster's log tree.
const char kLocalLogBase[] = "/opt/log/KWZID/wm/";
const char kClusterLogBase[] = MW_LOG_TREE "/wm/";
const char kMsgLogName[] = "mc_log.txt";
const char kTrcLogName[] = "mc_trace.txt";
// The levels until the monitoring loop applies the collections' own.
const char kStartMsgLevel[] = "ERROR";
const char kStartTrcLevel[] = "DEBUG_MIN";

constexpr int kExitFailure = 255;

int finish(int status)
{
    MW_TRACE_EXIT();
    mw_close_logs();
    return status;
}

} // namespace

int initLogger(const char *nodeid, const char *base)
{
    std::string msg_path;
    std::string trc_path;
    try {
        msg_path = std::string(base) + nodeid + "/logs/" + kMsgLogName;
        trc_path = std::string(base) + nodeid + "/ffdc/" + kTrcLogName;
    } catch (...) {
        return -1;
    }
    const char *slash = strrchr(progname, '/');
    mw_open_logs(kComponentName, slash != nullptr ? slash + 1 : progname, msg_path.c_str(), trc_path.c_str(),
                 kStartMsgLevel, kStartTrcLevel);
    return 0;
}

int main(int argc, char **argv)
{
    char *collections_file = nullptr;
    int daemonize_flag = 0;
    int balance_flag = 0;
    if (parse_args(argc, argv, &collections_file, &daemonize_flag, &balance_flag) != 0)
        return kExitFailure;
    if (initLogger("", kLocalLogBase) != 0)
        return kExitFailure;
    MW_TRACE_ENTER();
    wait_for_dorn_mounted(MW_UTILITY_ROOT);

    memset(uniquenodeid, 0, sizeof uniquenodeid);
    // The node id names files (the announcement, the log directory): anything but one file-name component
    // would put them elsewhere.
    if (get_uniquenodeid(uniquenodeid, sizeof uniquenodeid) != 0 || !shepherd_nodeid_usable(uniquenodeid)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to get_uniquenodeid! Aborting.\n");
        MW_MSG(WVX_LEVEL_ERROR, 6027, "Unable to get uniquenodeid! Aborting.");
        return finish(kExitFailure);
    }
    initLogger(uniquenodeid, kClusterLogBase);

    if (daemonize_flag) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Collections Manager daemonizing for node '%s'", WVX_STRING, uniquenodeid);
        MW_MSG(WVX_LEVEL_INFO, 6016, "Collections Manager daemonizing for node '%1s'", WVX_STRING, uniquenodeid);
        daemonize();
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Coordinating collection management on node '%s'.", WVX_STRING, uniquenodeid);
    if (coordinate_manager(uniquenodeid) == 1)
        return finish(0);
    audit_external_event(nullptr, "WLM", "QDO_EVENT_EXT_MANAGING_COLLECTIONS");
    monitor_loop(collections_file, balance_flag);
    return finish(0);
}
