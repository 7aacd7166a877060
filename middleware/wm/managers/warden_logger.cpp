// warden's logs: one message log and one trace log per collection, node and component, first on the local
// disk (before the node id is known), then in the cluster's log tree.
#include "warden.h"

#include "mw_logging.h"

#include <cstdlib>
#include <cstring>
#include <libgen.h>
#include <string>

namespace {

const char kComponent[] = "WM";

// base + mount + "/" + nodeid + "/" + kind + "/mp_" + name + suffix.
std::string log_path(const char *base, const char *mount, const char *nodeid, const char *kind, const char *name,
                     const char *suffix)
{
    return std::string(base) + mount + "/" + nodeid + "/" + kind + "/mp_" + name + suffix;
}

} // namespace

int initLogger(char *mountpoint, char *processname, char *nodeid, const char *logbase)
{
    int logging_level = 3;
    int tracing_level = 3;
    mw_get_sarvik_logtrace_levels(mountpoint, &logging_level, &tracing_level);
    try {
        const std::string msg_path = log_path(logbase, mountpoint, nodeid, "logs", processname, "_log.txt");
        const std::string trc_path = log_path(logbase, mountpoint, nodeid, "ffdc", processname, "_trace.txt");
        const std::string process = basename(std::string(progname).data());
        // A second call finds the toolkit open and points the same handlers at the new files.
        mw_open_logs(kComponent, process.c_str(), msg_path.c_str(), trc_path.c_str(),
                     mw_msg_level_name(static_cast<unsigned int>(logging_level)),
                     mw_trc_level_name(static_cast<unsigned int>(tracing_level)));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}
