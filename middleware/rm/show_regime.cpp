// The collection's compliance mode, asked of the sibling tool ShowRegime for a document path.
#include "retention_int.h"

#include "mw_externalcmd_helper.h"
#include "mw_paths.h"
#include "rm_log.h"

int showRegime(const char *path, int *mode)
{
    // The path is one argument of the tool and is never seen by a shell.
    char *const argv[] = {const_cast<char *>(MW_SHOW_REGIME_TOOL), const_cast<char *>(path), nullptr};
    int status = mw_run_pipe_cmd(argv, nullptr, 0);
    if (status < 1 || status > 3) {
        rm_msg_path(2644, "%1s: Failed to get the collection compliance mode", path);
        return -1;
    }
    *mode = status;
    RM_TRACE_MID("%s: getting compliance mode, %s = %d", WVX_STRING, path, WVX_STRING, "ShowRegime", WVX_INT, status);
    return 0;
}
