// Runs the status script into a private file: its standard output is copied into a file that mkstemp made,
// so concurrent callers on one node never share, overwrite or remove each other's status.
#include "workload_status.h"

#include "mw_externalcmd_helper.h"
#include "mw_logging.h"
#include "mw_paths.h"
#include "wm_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>

namespace {

const char kStatusTemplate[] = "/tmp/node_loads_XXXXXX";

// Copies the command's whole output into fd. Returns the command's exit code, or -1 when the output could
// not be kept (the command is still waited for).
int copy_output(FILE *output, pid_t pid, int fd)
{
    char block[8192];
    bool kept = true;
    size_t n;
    while ((n = fread(block, 1, sizeof block, output)) > 0)
        kept = kept && wm_write_all(fd, block, n);
    kept = kept && !ferror(output);
    unsigned char code = mw_close_cmd_output(output, pid);
    return kept ? code : -1;
}

} // namespace

WorkloadStatusFile::~WorkloadStatusFile()
{
    if (!name_.empty())
        unlink(name_.c_str());
}

int WorkloadStatusFile::fetch()
{
    char name[sizeof kStatusTemplate];
    snprintf(name, sizeof name, "%s", kStatusTemplate);
    int fd = mkstemp(name);
    if (fd < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6411, "Unable to generate temporary filename to contain node status.");
        return -1;
    }
    std::string command;
    try {
        name_ = name;
        command = std::string(MW_DUTY_ROSTER_TOOL " -status > \"") + name + "\"";
    } catch (const std::bad_alloc &) {
        if (name_.empty())
            unlink(name);
        close(fd);
        MW_MSG(WVX_LEVEL_ERROR, 6412,
               "Unable to generate command to generate workload status to temporary file '%1s'", WVX_STRING, name);
        return -1;
    }
    char *const argv[] = {const_cast<char *>(MW_DUTY_ROSTER_TOOL), const_cast<char *>("-status"), nullptr};
    pid_t pid = 0;
    FILE *output = mw_open_cmd_output(argv, &pid);
    int code = output != nullptr ? copy_output(output, pid, fd) : -1;
    if (close(fd) != 0)
        code = -1;
    if (code < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6413, "Unable to run command '%1s' to generate workload status", WVX_STRING,
               command.c_str());
        return -1;
    }
    if (code != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6414, "Command to generate workload status '%1s' failed. Error: %2d", WVX_STRING,
               command.c_str(), WVX_INT, code);
        return -1;
    }
    return 0;
}
