// Runs a control script with one verb for a collection and takes its exit status.
//
// The script's output serves only the trace: at most 1 MiB of it is kept, the rest read and discarded so the
// script runs to its end and its status is its own. The trace shows the command as an administrator would
// type it, although the script is started from an argument vector.
#include "warden.h"

#include "cmlog.h"
#include "mw_externalcmd_helper.h"
#include "mw_logging.h"

#include <memory>
#include <new>
#include <string>

namespace {

const int kAnswerSize = 1048576; // 1 MiB: one byte less of text

} // namespace

int invoke_control_script(const char *mountpoint, const char *controlscript, const char *operation)
{
    if (mountpoint == nullptr || controlscript == nullptr || operation == nullptr)
        return MW_CMD_NOT_RUN;
    std::string command, verb, mount_arg;
    try {
        verb = std::string("-") + operation;
        mount_arg = std::string("--mountpoint=") + mountpoint;
        command = std::string(controlscript) + " " + verb + " " + mount_arg + " 2>&1";
    } catch (const std::bad_alloc &) {
        return MW_CMD_NOT_RUN;
    }
    // Without an answer buffer the script still runs; only its status is known.
    std::unique_ptr<char[]> answer(new (std::nothrow) char[kAnswerSize]);
    char *argv[] = {const_cast<char *>(controlscript), verb.data(), mount_arg.data(), nullptr};
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "running '%s'", WVX_STRING, command.c_str());
    int status = mw_run_pipe_cmd_joined(argv, nullptr, answer.get(), answer ? kAnswerSize : 0);
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Returned string from '%s': \n'%s'\nReturn Code: %d\n", WVX_STRING,
             command.c_str(), WVX_STRING, answer ? answer.get() : "", WVX_INT, status);
    return status;
}
