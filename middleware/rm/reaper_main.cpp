// reaper collection-mount list-file: deletes the expired documents that the list names, one per line.
//
// The run takes the collection's expirer role, then reads the list line by line. Before the first line and
// after every 1000 delete attempts it stops at a hand-over point: it offers the role to a newer run (not
// before the first line) and asks the storage manager whether it is operational, pausing deletions while it
// is not. Exit status 0, or 255 when the list cannot be read, a line is too long or lacks its newline, or an
// audit event could not be recorded; a run that a newer one took over from exits 0 unless it failed earlier.
#include "reaper.h"

#include "cmlog.h"
#include "mw_logging.h"
#include "mw_paths.h"
#include "mw_uniquenodeid.h"
#include "retention.h"
#include "rm_audit.h"
#include "warden.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const int kHandOverInterval = 1000; // delete attempts between hand-over points
const unsigned kPauseSeconds = 60;  // between checks while the storage manager is not operational

void sleep_seconds(unsigned int seconds) { sleep(seconds); }
reaper_pause_fn pause_clock = sleep_seconds;

// The state of one run.
struct Run {
    const char *mount;
    const char *list_path;
    int attempts = 0;
    int deleted = 0;
    int failed = 0;
    int result = 0;
};

// The hand-over point before the next line: returns 1 when a newer run has taken over. Before the first
// line only the storage manager is asked. While it is not operational the whole point repeats every
// kPauseSeconds, so no line is lost and a newer run may still take over.
int hand_over_point(Run *run)
{
    for (;;) {
        if (run->attempts > 0) {
            int offered = offer_to_be_superceded(run->mount);
            if (offered == 1) {
                MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Superceded.\n");
                return 1;
            }
            if (offered == 0)
                MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Not superceded.\n");
            else
                MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error. Unable to offer to be superceded.\n");
            MW_TRACE(WVX_LEVEL_DEBUG_MID,
                     "Current status: After %d delete attempts, successfully deleted %d expired files and failed to "
                     "delete %d expired files for mount '%s' from file '%s'.\n",
                     WVX_INT, run->attempts, WVX_INT, run->deleted, WVX_INT, run->failed, WVX_STRING, run->mount,
                     WVX_STRING, run->list_path);
        }
        if (process_operational(run->mount, MW_VAULT_GATE_CTL_TOOL) != 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MAX, "VLT operational. Continuing deletes of expired documents.\n");
            return 0;
        }
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "VLT not currently operational. Temporarily suspending deletes of expired documents. Checking every "
                 "%d seconds.\n",
                 WVX_INT, static_cast<int>(kPauseSeconds));
        pause_clock(kPauseSeconds);
    }
}

// Deletes the documents of the open list until its end, a fatal input error or a take-over.
void expire_list(Run *run, FILE *list)
{
    static char path[REAPER_MAX_PATH + 1];
    for (;;) {
        expiry_line_status status = read_expiry_line(list, path);
        if (status == EXPIRY_LINE_EOF)
            return;
        if (status == EXPIRY_LINE_ERROR) {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to read file, but not at EOF.\n");
            run->result = -1;
            return;
        }
        if (run->attempts % kHandOverInterval == 0 && hand_over_point(run) == 1)
            return;
        run->attempts++;
        if (status == EXPIRY_LINE_TOO_LONG) {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Expired filename too long\n");
            run->result = -1;
            continue;
        }
        if (status == EXPIRY_LINE_NO_NEWLINE) {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Invalid input file. Missing newline after filename\n");
            run->result = -1;
            return;
        }
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "deleting expired file (escaped) '%s'\n", WVX_STRING, path);
        unescape(path);
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "deleting expired file (unescaped) '%s'\n", WVX_STRING, path);
        int event_lost = 0;
        if (delete_expired_file(run->mount, path, &event_lost) == 0)
            run->deleted++;
        else
            run->failed++;
        if (event_lost)
            run->result = -1;
    }
}

} // namespace

void set_reaper_pause(reaper_pause_fn pause) { pause_clock = pause != nullptr ? pause : sleep_seconds; }

int process_operational(const char *mountpoint, const char *controlscript)
{
    return invoke_control_script(mountpoint, controlscript, "getoperationalstate");
}

int reaper_main(int argc, char *argv[])
{
    if (argc < 3) {
        printf("usage: %s <collection_mount> <filename>\n", argv[0]);
        return 255;
    }
    Run run;
    run.mount = argv[1];
    run.list_path = argv[2];

    get_uniquenodeid(g_uniquenodeid, sizeof g_uniquenodeid);
    b_uniquenodeid_initialized = 1;
    initLogs(argv[0], run.mount, g_uniquenodeid);
    // Without a node id no event could be recorded: nothing is deleted.
    if (g_uniquenodeid[0] == '\0') {
        fprintf(stderr, "Error. Unable to obtain the node id. No expired file is deleted.\n");
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error. Unable to obtain the node id. No expired file is deleted.\n");
        return 255;
    }

    FILE *list = fopen(run.list_path, "re");
    if (list == nullptr) {
        int err = errno;
        fprintf(stderr, "Error. Unable to open the input file '%s': %d\n", run.list_path, err);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error. Unable to open the input file '%s': %d\n", WVX_STRING, run.list_path,
                 WVX_INT, err);
        return 255;
    }
    if (supercede_processes(run.mount) != 0)
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "Error grabbing lock for expiration. This could lead to multiple document expirers running, which can "
                 "cause the deletion of expired files to be slow.\n");
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Deleting expired files for mount '%s' from file '%s'.\n", WVX_STRING, run.mount,
             WVX_STRING, run.list_path);

    expire_list(&run, list);

    fclose(list);
    MW_TRACE(WVX_LEVEL_DEBUG_MIN,
             "Successfully deleted %d expired files and failed to delete %d expired files for mount '%s' from file "
             "'%s'. Exiting with return code %d.\n",
             WVX_INT, run.deleted, WVX_INT, run.failed, WVX_STRING, run.mount, WVX_STRING, run.list_path, WVX_INT,
             run.result);
    return run.result == 0 ? 0 : 255;
}
