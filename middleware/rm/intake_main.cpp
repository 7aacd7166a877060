// intake's entry: the order of a run for each command form, the logging set-up and the exit status.
//
// A LIST run opens the premigration and index lists, reads the policy list (each record ingested as it
// is read), then hands the index list and the premigration list over; a FILE run processes one document
// and hands over its premigration list only; a protect run (-s protect) opens no list.
#include "intake.h"

#include "WvxTypes.h"
#include "mw_logging.h"
#include "mw_open_beneath.h"
#include "mw_paths.h"
#include "mw_uniquenodeid.h"
#include "retention.h"
#include "rm_audit.h"
#include "rm_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

// The retention services' flag: set by every parse, 0 for a re-application (-b), else 1.
int b_is_normal_ingestion = 0;

namespace {

const char *base_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

int initLogger(const char *mountpoint, int levels)
{
    if ((levels & (OPT_DEBUG | OPT_LOG)) != (OPT_DEBUG | OPT_LOG)) {
        int log_level = 3, trace_level = 3;
        mw_get_sarvik_logtrace_levels(const_cast<char *>(mountpoint), &log_level, &trace_level);
        if (!(levels & OPT_DEBUG))
            g_trace_level = trace_level;
        if (!(levels & OPT_LOG))
            g_log_level = log_level;
    }
    try {
        // "/vemk_utility/log/KWZID/dm/" + mount + "/" + node id + "/logs/" or "/ffdc/" + file name.
        const std::string dir = std::string(MW_LOG_TREE "/dm/") + mountpoint + "/" + g_uniquenodeid;
        const std::string msg_path = dir + "/logs/dm_log.txt";
        const std::string trc_path = dir + "/ffdc/dm_trace.txt";
        mw_open_logs("DM", base_name(progname), msg_path.c_str(), trc_path.c_str(), mw_msg_level_name(g_log_level),
                     mw_trc_level_name(g_trace_level));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

int run_list(const cmdargs_t &args)
{
    const bool lists = !g_commitandretainonly;
    const char *name = base_name(args.filelist);
    if (lists) {
        if (init_premigrate_list(g_coll_mount, name, g_uniquenodeid) != 0)
            MW_MSG(WVX_LEVEL_WARN, 1005, "Could not initialize premigrate list");
        if (init_extensible_list(g_coll_mount, name, g_uniquenodeid) != 0)
            MW_MSG(WVX_LEVEL_WARN, 1006, "Could not initialize extensible list");
    }
    int rc = read_file(args.filelist, process_filelist_chunk);
    if (lists) {
        close_extensible_list();
        process_extensible_list(g_coll_mount);
        remove_extensible_list();
        close_premigrate_list();
        premigrate_list();
        remove_premigrate_list();
    }
    return rc == 0 && !g_show_usage_error ? 0 : 255;
}

int run_file(const cmdargs_t &args)
{
    // Proves that the document can be opened: a regular file beneath the collection mount, reached without
    // a symbolic link.
    int fd = mw_open_beneath(g_coll_mount, args.filename);
    if (fd < 0) {
        rm_msg_errno(1600, "%1s: Unable to open file. errno %2d: %3s", args.filename, errno);
        return 255;
    }
    close(fd);
    entry_t entry;
    memset(&entry, 0, sizeof entry);
    memcpy(entry.path, args.filename, sizeof entry.path);
    copy_optargs(&entry, &args.SHOW_opts);
    if (init_premigrate_list(g_coll_mount, "FILE", g_uniquenodeid) != 0)
        MW_MSG(WVX_LEVEL_WARN, 1005, "Could not initialize premigrate list");
    if (manage_file_entry(&entry) < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 1110000, "Error occured managing policy for file: %1s", WVX_STRING, entry.path);
        // The list stays in place for the next attempt; only its stream and name go.
        close_premigrate_list();
        free(g_hsmlist_path);
        g_hsmlist_path = nullptr;
        return 255;
    }
    close_premigrate_list();
    premigrate_list();
    remove_premigrate_list();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const time_t start = time(nullptr);
    static cmdargs_t args;
    memset(g_nodeoriginationid, 0, sizeof g_nodeoriginationid);
    progname = argv[0];
    g_trace_level = 1;
    g_log_level = 1;
    g_reapply_policy = 0;
    g_coll_mount[0] = '\0';
    if (scan_parameters(argc, argv, &args) == -1)
        usage(argv[0]);

    int node_rc = get_uniquenodeid(g_uniquenodeid, sizeof g_uniquenodeid);
    b_uniquenodeid_initialized = 1;
    initLogger(g_coll_mount, args.OPTS_opts);
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "ENTER mount %s, autocommit %s, timeout %d", WVX_STRING, g_coll_mount, WVX_STRING,
             g_implicit_commit ? "on" : "off", WVX_INT, g_commit_timeout);
    int status;
    if (node_rc != 0 || g_uniquenodeid[0] == '\0') {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to get unique node id. return value: %d", WVX_INT, node_rc);
        status = 255;
    } else {
        args.SHOW_opts.tm_epoch = start;
        args.SHOW_opts.ev_epoch = start;
        status = args.OPTS_flag ? run_list(args) : run_file(args);
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "EXIT");
    mw_close_logs();
    return status;
}
