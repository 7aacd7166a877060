// trailmaker's logs: "/vemk_utility/log/KWZID/el/<mount>/<node>/logs/el_log.txt" and
// ".../ffdc/el_trace.txt", at the collection's levels.
#include "trailmaker.h"

#include "mw_logging.h"
#include "mw_paths.h"

#include <cstring>
#include <new>
#include <string>

// Levels default to 3 when the lookup does not set them. The log paths join mount and
// uniquenodeid, so uniquenodeid must be filled before this call. Only allocation failure is
// caught, giving -1.
int initLogger(const char *mount)
{
    int log_level = 3;
    int trace_level = 3;
    mw_get_sarvik_logtrace_levels(const_cast<char *>(mount), &log_level, &trace_level);
    try {
        const std::string dir = std::string(MW_LOG_TREE "/el/") + mount + "/" + uniquenodeid;
        const std::string msg_path = dir + "/logs/" + "el_log.txt";
        const std::string trc_path = dir + "/ffdc/" + "el_trace.txt";
        const char *slash = strrchr(progname, '/');
        mw_open_logs("EL", slash != nullptr ? slash + 1 : progname, msg_path.c_str(), trc_path.c_str(),
                     mw_msg_level_name(static_cast<unsigned>(log_level)),
                     mw_trc_level_name(static_cast<unsigned>(trace_level)));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}
