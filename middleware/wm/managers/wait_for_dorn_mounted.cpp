// Waiting until a file system that a daemon needs is mounted, as the volume probe tells.
#include "wm_daemon.h"

#include "mw_externalcmd_helper.h"
#include "mw_logging.h"
#include "mw_paths.h"

#include <unistd.h>

namespace {

// The probe answers with its exit status; its output serves the trace only.
constexpr int kAnswerSize = 1024;

} // namespace

void wait_for_dorn_mounted(const char *path)
{
    char tool[] = MW_PROBE_VOLUME_READY_TOOL;
    char *argv[] = {tool, const_cast<char *>(path), nullptr};
    for (;;) {
        char answer[kAnswerSize];
        unsigned char status = mw_run_pipe_cmd(argv, answer, sizeof answer);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "'%s %s' returned %d: '%s'; %s is %s", WVX_STRING, tool, WVX_STRING, path,
                 WVX_INT, status, WVX_STRING, answer, WVX_STRING, path, WVX_STRING,
                 status == 0 ? "mounted" : "not mounted");
        if (status == 0)
            return;
        sleep(WM_RETRY_SECONDS);
    }
}
