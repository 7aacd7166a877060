// The node's load for the component's process group, as the load calculator prints it, and the back-off
// that a node waits before it tries to take the right to run.
#include "warden.h"

#include "mw_externalcmd_helper.h"
#include "mw_logging.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

constexpr int kAnswerSize = 1024;

} // namespace

int warden_parse_load_answer(const char *answer, int *load)
{
    if (*answer == '\0')
        return -1;
    errno = 0;
    char *end = nullptr;
    long value = strtol(answer, &end, 10);
    if (*end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return -1;
    *load = static_cast<int>(value);
    return 0;
}

int get_node_load_for_process_group(char *load_calculator, char *nodeid, int group, int *load)
{
    std::string group_arg, nodeid_arg;
    try {
        group_arg = "--group=" + std::to_string(group);
        nodeid_arg = std::string("--nodeid=") + nodeid;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    char *const argv[] = {load_calculator, group_arg.data(), nodeid_arg.data(), nullptr};
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "running '%s %s %s'", WVX_STRING, load_calculator, WVX_STRING, group_arg.c_str(),
             WVX_STRING, nodeid_arg.c_str());
    char answer[kAnswerSize] = {};
    unsigned char status = mw_run_pipe_cmd(argv, answer, sizeof answer);
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Returned string from load calculator: '%s' Return Code: %d", WVX_STRING, answer,
             WVX_INT, status);
    if (status != 0)
        return -1;
    return warden_parse_load_answer(answer, load);
}

uint64_t warden_backoff_seconds(unsigned int loadunit_secs, int load, unsigned int startfailure_secs,
                                int failed_starts)
{
    uint64_t load_part = load > 0 ? uint64_t{loadunit_secs} * static_cast<uint64_t>(load) : 0;
    uint64_t failure_part = failed_starts > 0 ? uint64_t{startfailure_secs} * static_cast<uint64_t>(failed_starts) : 0;
    return load_part + failure_part;
}
