// warden's monitoring loop. With a right-to-run lock file, the wardens of a component on every node
// compete for the file's cluster-wide lock: each waits for it, gives it back at once, backs off in
// proportion to its node's load and its recent failed starts, and then tests it without waiting, so that
// the least loaded, most reliable node takes it first. The holder runs the component until it fails its
// health check or is disabled, publishes the outcome, gives the right back and settles before it competes
// again.
//
// The right is held on an open description that the component is started with (warden_right.cpp), so it
// outlives a warden that dies while the component runs. The warden started again on that node finds the
// component running and takes it over instead of competing; and the right is given back only once the
// component no longer runs on this node. A singleton therefore never runs on two nodes at once, whichever of
// its processes die.
#include "warden.h"

#include "mw_logging.h"
#include "wm_daemon.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

constexpr unsigned int kRetrySeconds = WM_RETRY_SECONDS;
constexpr unsigned int kEnableWaitSeconds = 10;
constexpr size_t kTimeTextSize = 256;

// Sleeps the whole time, also when a signal interrupts it.
void sleep_timespec(struct timespec left)
{
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void sleep_seconds(uint64_t seconds)
{
    struct timespec left;
    left.tv_sec = seconds > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<time_t>(seconds);
    left.tv_nsec = 0;
    sleep_timespec(left);
}

void sleep_seconds_fraction(double seconds)
{
    if (seconds >= static_cast<double>(INT_MAX)) {
        sleep_seconds(INT_MAX);
        return;
    }
    struct timespec left;
    left.tv_sec = static_cast<time_t>(seconds);
    left.tv_nsec = static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9);
    sleep_timespec(left);
}

// The content of the right-to-run file, written through the held descriptor: the node id while this node
// runs the component, an empty line afterwards. Nothing of this system reads it; it tells an administrator
// where the component runs.
int write_marker(int fd, const char *text)
{
    if (ftruncate(fd, 0) != 0)
        return -1;
    size_t len = strlen(text);
    ssize_t n;
    do {
        n = pwrite(fd, text, len, 0);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(len) ? 0 : -1;
}

// The node id and the lock file must fit the marker's 1024-byte limit, measured on the texts
// "echo ID > FILE" and "echo \"\" > FILE" with which a shell would write the same content.
bool marker_texts_fit(char *lockfile)
{
    int len = snprintf(nullptr, 0, "echo %s > %s", uniquenodeid, lockfile);
    if (len < 0 || len >= WARDEN_NAME_SIZE) {
        MW_MSG(WVX_LEVEL_ERROR, 6219,
               "Unable to generate string for adding management info ('%1s') to lockfile '%2s'. Return Value: %3d",
               WVX_STRING, uniquenodeid, WVX_STRING, lockfile, WVX_INT, len);
        return false;
    }
    len = snprintf(nullptr, 0, "echo \"\" > %s", lockfile);
    if (len < 0 || len >= WARDEN_NAME_SIZE) {
        MW_MSG(WVX_LEVEL_ERROR, 6220,
               "Unable to generate string for removing management info from lockfile '%1s'. Return Value: %2d",
               WVX_STRING, lockfile, WVX_INT, len);
        return false;
    }
    return true;
}

// The back-off for the load and the failed starts, traced; in seconds.
uint64_t backoff_seconds(int load, unsigned int loadunit_secs, unsigned int startfailure_secs, int failed_starts)
{
    uint64_t load_part = warden_backoff_seconds(loadunit_secs, load, 0, 0);
    uint64_t failure_part = warden_backoff_seconds(0, 0, startfailure_secs, failed_starts);
    // The typed parameters carry 32 bits; the parts are 64-bit.
    char load_text[24], failure_text[24];
    snprintf(load_text, sizeof load_text, "%llu", static_cast<unsigned long long>(load_part));
    snprintf(failure_text, sizeof failure_text, "%llu", static_cast<unsigned long long>(failure_part));
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Backing off %s seconds for load and %s seconds for failed starts", WVX_STRING,
             load_text, WVX_STRING, failure_text);
    return load_part + failure_part;
}

// What the competition ends with.
enum Competition { kWon = 0, kTakeOver = 1, kFailed = -1 };

// Waits for the right to run. While another holds it, at every health-check interval: asks whether the
// component runs on this node (a warden that died while it started the component left the right with the
// component, and this warden would otherwise wait for itself), and keeps the node's load current. kWon when
// the lock was taken, kTakeOver when the component runs here, kFailed when waiting failed. The wait goes on
// while a load calculation runs, so a release is noticed at once.
Competition wait_for_right(int fd, char *mountpoint, char *controlscript, char *processname, warden_load_watch *watch)
{
    for (;;) {
        unsigned int tick = 10;
        get_health_check_interval(&tick);
        int rc = warden_right_wait(fd, tick);
        if (rc == 0)
            return kWon;
        if (rc == -1)
            return kFailed;
        if (process_running(mountpoint, controlscript) != 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "'%s' runs on this node while this warden waits for the right to run it",
                     WVX_STRING, processname);
            return kTakeOver;
        }
        warden_load_watch_refresh(watch, tick);
    }
}

// Backs off from the moment `woke`, when the right was given back to every competitor. The load is known
// before: a node's back-off does not wait for its load calculation, so the nodes take their turns by load
// and failed starts alone, however long each takes to calculate. A calculation still under way (or started
// now, when the right had been held) counts when it answers before the back-off ends; only a competition
// released before its first calculation ended waits for that one.
void back_off(warden_load_watch *watch, double woke, bool was_held, unsigned int loadunit_secs,
              unsigned int startfailure_secs, int failed_starts)
{
    if (was_held)
        warden_load_watch_fresh_run(watch);
    if (!watch->known)
        warden_load_watch_answer(watch, INFINITY);
    uint64_t backoff = backoff_seconds(watch->load, loadunit_secs, startfailure_secs, failed_starts);
    while (warden_load_watch_answer(watch, woke + static_cast<double>(backoff)))
        backoff = backoff_seconds(watch->load, loadunit_secs, startfailure_secs, failed_starts);
    warden_load_watch_end(watch);
    double left = woke + static_cast<double>(backoff) - warden_monotonic_seconds();
    if (left > 0)
        sleep_seconds_fraction(left);
}

// Competes for the right to run until this process holds the lock (kWon) or finds the component running on
// this node (kTakeOver); kFailed when waiting for the lock failed: the caller starts its pass again. A
// competitor that lost to another node waits again with the load it knows.
Competition win_right_to_run(int lock_fd, char *mountpoint, char *controlscript, warden_load_watch *watch,
                             char *processname, int failed_starts, unsigned int *loadunit_secs,
                             unsigned int *startfailure_secs)
{
    warden_load_watch_begin(watch);
    for (;;) {
        get_loadunit_based_failover_backoff_interval(loadunit_secs);
        get_startfailure_based_failover_backoff_interval(startfailure_secs);
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Waiting for the right to run '%s'", WVX_STRING, processname);
        bool was_held = warden_right_take(lock_fd) != 0;
        Competition waited = was_held ? wait_for_right(lock_fd, mountpoint, controlscript, processname, watch) : kWon;
        if (waited != kWon)
            warden_load_watch_end(watch);
        if (waited == kTakeOver)
            return kTakeOver;
        if (waited == kFailed) {
            MW_MSG(WVX_LEVEL_ERROR, 6223, "Failure during acquire of the right to run '%1s'.", WVX_STRING,
                   processname);
            sleep_seconds(kRetrySeconds);
            return kFailed;
        }
        // Given back at once: every competitor passes through the wait and starts its back-off at nearly the
        // same moment, so the shortest back-off wins.
        double woke = warden_monotonic_seconds();
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Releasing the right to run '%s' to back off", WVX_STRING, processname);
        warden_right_give_back(lock_fd);
        back_off(watch, woke, was_held, *loadunit_secs, *startfailure_secs, failed_starts);

        int rc = warden_right_take(lock_fd);
        if (rc == 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "Won the right to run '%s'", WVX_STRING, processname);
            return kWon;
        }
        if (rc == 1) {
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "Another node exercised the right to run '%s' first", WVX_STRING,
                     processname);
            continue;
        }
        MW_MSG(WVX_LEVEL_ERROR, 6222, "Unable to determine if a remote node exercised the right to run '%1s' first.",
               WVX_STRING, processname);
        sleep_seconds(kRetrySeconds);
    }
}

// Starts the component with the right's description among its descriptors, so that the component holds the
// right for as long as it lives.
void start_with_right(char *mountpoint, char *controlscript, const warden_right *right)
{
    bool hand_on = right != nullptr && right->fd != -1 && warden_right_inheritable(right->fd, 1) == 0;
    start_process(mountpoint, controlscript);
    if (hand_on)
        warden_right_inheritable(right->fd, 0);
}

// A warden that took over a component without the right (the component holds it) takes the right itself
// as soon as nobody holds it: from then on no other node can take it while this warden lives.
void take_right_if_free(warden_right *right, const char *marker, char *processname)
{
    if (right == nullptr || right->fd == -1 || right->held || warden_right_take(right->fd) != 0)
        return;
    right->held = true;
    write_marker(right->fd, marker);
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Holding the right to run '%s' of the component taken over", WVX_STRING,
             processname);
}

// "YYYY-MM-DD HH:MM:SS" of now in UTC.
void format_now(char *text, size_t size)
{
    time_t now = time(nullptr);
    struct tm utc = {};
    gmtime_r(&now, &utc);
    snprintf(text, size, "%04u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(utc.tm_year + 1900),
             static_cast<unsigned>(utc.tm_mon + 1), static_cast<unsigned>(utc.tm_mday),
             static_cast<unsigned>(utc.tm_hour), static_cast<unsigned>(utc.tm_min),
             static_cast<unsigned>(utc.tm_sec));
}

} // namespace

void run_process_loop(char *mountpoint, char *controlscript, char *updatefilename, char *processname,
                      int *start_failed, int managing_info_fd, warden_right *right)
{
    char marker[sizeof uniquenodeid + 1];
    snprintf(marker, sizeof marker, "%s\n", uniquenodeid);
    *start_failed = 1;
    bool health_failed = true;
    if (process_running(mountpoint, controlscript) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "'%s' already running", WVX_STRING, processname);
        MW_MSG(WVX_LEVEL_INFO, 6235, "Process '%1s' is already started for mount '%2s'. Beginning monitoring.",
               WVX_STRING, processname, WVX_STRING, mountpoint);
    } else if (process_enabled(mountpoint, controlscript) != 1) {
        // A disabled component is never started; the run ends as for one disabled while it runs.
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "'%s' not running and not enabled. Not starting it.", WVX_STRING,
                 processname);
        *start_failed = 0;
        health_failed = false;
    } else {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "'%s' not running. Starting it.", WVX_STRING, processname);
        MW_MSG(WVX_LEVEL_INFO, 6234, "Starting and monitoring process '%1s' for mount '%2s'.", WVX_STRING,
               processname, WVX_STRING, mountpoint);
        start_with_right(mountpoint, controlscript, right);
    }

    unsigned int required = 6;
    int freshness = 0;
    bool status_due = true;
    unsigned int healthy_checks = 0;
    int enabled = -1; // not yet known
    if (health_failed) {
        get_health_verification_requirement_period(&required);
        init_fg(&freshness);
    }
    while (health_failed && process_healthy(mountpoint, controlscript) == 1) {
        if (healthy_checks < UINT_MAX)
            healthy_checks++;
        if (healthy_checks > required)
            *start_failed = 0;
        take_right_if_free(right, marker, processname);
        int answer = process_enabled(mountpoint, controlscript);
        if (answer != enabled) {
            status_due = true;
            enabled = answer;
        }
        mw_update_sarvik_logtrace_levels(mountpoint);
        unsigned int interval = 10;
        get_health_check_interval(&interval);
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "'%s' for collection '%s' healthy", WVX_STRING, processname, WVX_STRING,
                 mountpoint);
        if (collection_configuration_updated(updatefilename, &freshness) != 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "Configuration of collection '%s' changed. Updating '%s'.", WVX_STRING,
                     mountpoint, WVX_STRING, processname);
            update_process(mountpoint, controlscript);
        }
        if (status_due) {
            updateRunningStatus(managing_info_fd, getpid(), 1, enabled, 0, nullptr);
            status_due = false;
        }
        if (enabled != 1) {
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "This component no longer enabled. Stopping.");
            health_failed = false;
            break;
        }
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Sleeping for the health check interval (%d seconds).", WVX_INT,
                 static_cast<int>(interval));
        sleep_seconds(interval);
    }
    if (health_failed) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "'%s' for collection '%s' unhealthy", WVX_STRING, processname, WVX_STRING,
                 mountpoint);
        MW_MSG(WVX_LEVEL_ERROR, 6236, "'%1s' unhealthy for mount '%2s'. Cleaning it up.", WVX_STRING, processname,
               WVX_STRING, mountpoint);
    }
    stop_process(mountpoint, controlscript);
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "This node no longer running '%s'", WVX_STRING, processname);
}

int monitor_loop(char *mountpoint, char *controlscript, char *updatefilename, char *load_calculator,
                 unsigned int group, char *lockfile, char *processname, int managing_info_fd)
{
    warden_right right = {-1, false};
    if (lockfile != nullptr) {
        MW_MSG(WVX_LEVEL_INFO, 6216, "Initializing process management lockfile '%1s' for process '%2s' in collection '%3s'",
               WVX_STRING, lockfile, WVX_STRING, processname, WVX_STRING, mountpoint);
        right.fd = warden_right_open(lockfile);
        if (right.fd == -1) {
            MW_MSG(WVX_LEVEL_ERROR, 6209, "Lock initialization failed for file '%1s'", WVX_STRING, lockfile);
            return -1;
        }
        if (!marker_texts_fit(lockfile)) {
            close(right.fd);
            return -1;
        }
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Starting monitor loop");

    warden_load_watch watch;
    warden_load_watch_init(&watch, load_calculator, group);
    int failed_starts = 0;
    unsigned int loadunit_secs = 10, startfailure_secs = 2, settlement_secs = 60;
    char time_text[kTimeTextSize] = "";
    char marker[sizeof uniquenodeid + 1];
    snprintf(marker, sizeof marker, "%s\n", uniquenodeid);
    for (;;) {
        mw_update_sarvik_logtrace_levels(mountpoint);
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Attempting to manage '%1s'", WVX_STRING, processname);
        if (lockfile != nullptr) {
            // Each run has a description of its own: what a run's processes leave behind never holds the
            // right of a later run.
            if (right.fd == -1 && (right.fd = warden_right_open(lockfile)) == -1) {
                MW_MSG(WVX_LEVEL_ERROR, 6223, "Failure during acquire of the right to run '%1s'.", WVX_STRING,
                       processname);
                sleep_seconds(kRetrySeconds);
                continue;
            }
            // A component that already runs on this node holds the right through the description it was
            // started with: it is taken over, not competed for.
            Competition rc = process_running(mountpoint, controlscript) != 0
                                 ? kTakeOver
                                 : win_right_to_run(right.fd, mountpoint, controlscript, &watch, processname,
                                                    failed_starts, &loadunit_secs, &startfailure_secs);
            if (rc == kFailed)
                continue;
            right.held = rc == kWon || warden_right_take(right.fd) == 0;
            if (rc == kTakeOver)
                MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Taking over '%s', which runs on this node; this warden %s the right to run it",
                         WVX_STRING, processname, WVX_STRING, right.held ? "holds" : "does not hold");
            if (right.held && write_marker(right.fd, marker) != 0)
                MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to write management info to lockfile '%s': errno %d",
                         WVX_STRING, lockfile, WVX_INT, errno);
        }
        int start_failed = 1;
        run_process_loop(mountpoint, controlscript, updatefilename, processname, &start_failed, managing_info_fd,
                         &right);
        if (start_failed == 0)
            failed_starts = 0;
        else if (failed_starts < INT_MAX)
            failed_starts++;
        format_now(time_text, sizeof time_text);
        int enabled = process_enabled(mountpoint, controlscript);
        updateRunningStatus(managing_info_fd, getpid(), 0, enabled, failed_starts, time_text);
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Status written: not running, %d unsuccessful starts, at %s", WVX_INT,
                 failed_starts, WVX_STRING, time_text);
        if (lockfile != nullptr) {
            // A component that its stop left running keeps the right: the next pass takes it over again.
            if (process_running(mountpoint, controlscript) != 0) {
                MW_TRACE(WVX_LEVEL_DEBUG_MIN, "'%s' still runs on this node after its stop; the right to run stays",
                         WVX_STRING, processname);
            } else {
                // A component taken over held the right itself; once it is gone the right is free, unless
                // another node took it already, whose marker stays.
                if (!right.held)
                    right.held = warden_right_take(right.fd) == 0;
                if (right.held)
                    write_marker(right.fd, "\n");
                warden_right_give_back(right.fd);
                close(right.fd);
                right = {-1, false};
            }
        }
        get_process_death_settlement_period(&settlement_secs);
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Settling for %d seconds", WVX_INT, static_cast<int>(settlement_secs));
        sleep_seconds(settlement_secs);
        int rc;
        while ((rc = process_enabled(mountpoint, controlscript)) != 1) {
            MW_TRACE(WVX_LEVEL_DEBUG_MID,
                     "This process is not enabled. Control script return code: %d. Sleeping and trying again.",
                     WVX_INT, rc);
            sleep_seconds(kEnableWaitSeconds);
        }
    }
}
