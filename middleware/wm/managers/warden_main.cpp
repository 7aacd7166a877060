// warden: keeps one component of one collection running on this node through its control script, and,
// given a right-to-run lock file, on one node of the cluster at a time. Exit status 0 when another warden
// already manages the component on this node, 255 for the help screen, usage errors, unusable names, a
// failed log set-up, a missing node id, and when the monitoring loop gives up at its start.
#include "warden.h"

#include "mw_logging.h"
#include "mw_uniquenodeid.h"
#include "wm_daemon.h"

#include <cstdio>

#include <cstring>
#include <unistd.h>

namespace {

constexpr int kExitFailure = 255;

const char kLocalLogBase[] = "/opt/log/KWZID/wm/";
const char kClusterLogBase[] = "/vemk_utility/log/KWZID/wm/";
const char kUtilityMount[] = "/vemk_utility";

// The node id names a directory of the status files: one file-name component.
bool nodeid_is_plain(const char *nodeid)
{
    return nodeid[0] != '\0' && strchr(nodeid, '/') == nullptr && strcmp(nodeid, ".") != 0 &&
           strcmp(nodeid, "..") != 0;
}

// The volume probe of the mount is a command of at most 8192 bytes; a mount too long for it is refused.
bool probe_command_fits(char *mountpoint, char *processname)
{
    int len = snprintf(nullptr, 0, "/opt/osprel/vemk/bin/probe_volume_ready %s", mountpoint);
    if (len >= 0 && len < WARDEN_PROBE_SIZE)
        return true;
    MW_MSG(WVX_LEVEL_ERROR, 6210,
           "Unable to form the %1s name for process '%2s' in collection '%3s': it does not fit in %4d bytes.",
           WVX_STRING, "volume probe", WVX_STRING, processname, WVX_STRING, mountpoint, WVX_INT, WARDEN_PROBE_SIZE);
    return false;
}

// Everything after the command line and the first log set-up; returns the exit status.
int manage(char *mountpoint, char *controlscript, char *updatefilename, char *load_calculator, char *lockfile,
           char *processname, unsigned int group, int daemonize_flag, int dummy_mount, int *managing_info_fd)
{
    if (!probe_command_fits(mountpoint, processname))
        return kExitFailure;
    wait_for_dorn_mounted(kUtilityMount);
    if (!dummy_mount)
        wait_for_dorn_mounted(mountpoint);

    memset(uniquenodeid, 0, sizeof uniquenodeid);
    if (get_uniquenodeid(uniquenodeid, sizeof uniquenodeid) != 0 || !nodeid_is_plain(uniquenodeid)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to get_uniquenodeid! Aborting.\n");
        MW_MSG(WVX_LEVEL_ERROR, 6233, "Unable to get uniquenodeid! Aborting.");
        return kExitFailure;
    }
    if (initLogger(mountpoint, processname, uniquenodeid, kClusterLogBase) == -1)
        return kExitFailure;

    // Before any lock: fcntl locks belong to the process that takes them, not to a child made by fork.
    if (daemonize_flag) {
        MW_MSG(WVX_LEVEL_INFO, 6217, "Process Manager daemonizing for process '%1s' in collection '%2s'", WVX_STRING,
               processname, WVX_STRING, mountpoint);
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Process Manager daemonizing for process '%s' in collection '%s'", WVX_STRING,
                 processname, WVX_STRING, mountpoint);
        daemonize();
    }

    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Coordinating process management of process '%s' for collection '%s' on node '%s'.",
             WVX_STRING, processname, WVX_STRING, mountpoint, WVX_STRING, uniquenodeid);
    int rc = coordinate_manager(mountpoint, controlscript, processname, managing_info_fd);
    if (rc == 1)
        return 0;
    if (rc == -1)
        return kExitFailure;
    monitor_loop(mountpoint, controlscript, updatefilename, load_calculator, group, lockfile, processname,
                 *managing_info_fd);
    return kExitFailure;
}

} // namespace

int main(int argc, char *argv[])
{
    char *mountpoint, *controlscript, *updatefilename, *load_calculator, *lockfile, *processname;
    unsigned int group;
    int daemonize_flag, dummy_mount;
    if (parse_args(argc, argv, &mountpoint, &controlscript, &updatefilename, &load_calculator, &lockfile,
                   &processname, &group, &daemonize_flag, &dummy_mount) != 0)
        return kExitFailure;
    char no_nodeid[] = "";
    if (initLogger(mountpoint, processname, no_nodeid, kLocalLogBase) == -1)
        return kExitFailure;
    MW_TRACE_ENTER();

    int managing_info_fd = -1;
    int status = manage(mountpoint, controlscript, updatefilename, load_calculator, lockfile, processname, group,
                        daemonize_flag, dummy_mount, &managing_info_fd);
    if (managing_info_fd != -1)
        close(managing_info_fd);
    MW_TRACE_EXIT();
    mw_close_logs();
    return status;
}
