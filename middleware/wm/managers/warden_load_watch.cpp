// What a competing warden knows of its node's load. A competition begins with a calculation of the warden's
// own; while it waits for the right to run, the load is kept current from the node's shared record
// (warden_load_share.cpp), which one of the node's waiting wardens refreshes for all of them about once per
// health check interval. Every calculation runs beside the wait, so the warden notices a release whatever
// its calculator is doing.
#include "warden.h"

#include "mw_logging.h"

namespace {

// A calculation is due once the newest one began this share of a health check interval ago: the ticks of
// the waits that look come a little early or late against the start of the calculation they look at.
constexpr double kRefreshShare = 0.9;

void trace_load(const warden_load_watch *watch)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Singleton load on '%1s' for group %2d = %3d\n", WVX_STRING, uniquenodeid, WVX_INT,
             static_cast<int>(watch->group), WVX_INT, watch->load);
}

bool run_under_way(const warden_load_watch *watch) { return watch->job.output != nullptr; }

void release_claim(warden_load_watch *watch)
{
    if (watch->claimed)
        warden_right_give_back(watch->share_fd);
    watch->claimed = false;
}

// Takes the outcome of a calculation begun at `started`: an answer becomes the load; without one, a load not
// yet known becomes 1 (message 6221) and a known one stays. True when the load became known or changed.
bool take_outcome(warden_load_watch *watch, bool usable, int load, double started)
{
    bool was_known = watch->known;
    int before = watch->load;
    if (usable) {
        watch->load = load;
    } else if (!was_known) {
        MW_MSG(WVX_LEVEL_ERROR, 6221, "Unable to get singleton load for node '%1s' for group %2d", WVX_STRING,
               uniquenodeid, WVX_INT, static_cast<int>(watch->group));
        watch->load = 1;
    } else {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "No usable load from the load calculator; the load stays %d", WVX_INT,
                 watch->load);
    }
    watch->known = true;
    watch->as_of = started;
    if (usable || !was_known)
        trace_load(watch);
    return !was_known || watch->load != before;
}

// The outcome of this warden's run, when it ends before deadline; it is the node's newest load from then on.
bool collect(warden_load_watch *watch, double deadline)
{
    if (!run_under_way(watch))
        return false;
    int load = 0;
    int rc = warden_load_job_wait(&watch->job, deadline, &load);
    if (rc == 1)
        return false;
    warden_load_record record = {load, rc == 0 && load >= 0, watch->started};
    if (watch->share_fd != -1)
        warden_load_share_write(watch->share_fd, watch->calculator, static_cast<int>(watch->group), &record);
    release_claim(watch);
    return take_outcome(watch, record.usable, record.load, record.started);
}

// A newer calculation of another warden of the node, once this warden knows a load (before, its own run
// answers first).
void adopt_shared(warden_load_watch *watch)
{
    warden_load_record record;
    if (!watch->known || watch->share_fd == -1 ||
        warden_load_share_read(watch->share_fd, watch->calculator, static_cast<int>(watch->group), &record) != 0 ||
        record.started <= watch->as_of)
        return;
    if (!record.usable) {
        watch->as_of = record.started;
        return;
    }
    bool changed = record.load != watch->load;
    watch->load = record.load;
    watch->as_of = record.started;
    if (changed)
        trace_load(watch);
}

// Starts a run of this warden's own, which calculates for the node's other wardens too while it holds the
// claim. A run that cannot be started is one without a usable answer.
void start_run(warden_load_watch *watch)
{
    watch->started = warden_monotonic_seconds();
    if (warden_load_job_start(&watch->job, watch->calculator, uniquenodeid, static_cast<int>(watch->group)) != 0) {
        release_claim(watch);
        take_outcome(watch, false, 0, watch->started);
    }
}

void start_own_run(warden_load_watch *watch)
{
    if (run_under_way(watch))
        return;
    if (watch->share_fd != -1 && !watch->claimed && warden_right_take(watch->share_fd) == 0)
        watch->claimed = true;
    start_run(watch);
}

bool refresh_due(const warden_load_watch *watch, unsigned int interval)
{
    return !watch->known || warden_monotonic_seconds() - watch->as_of >= kRefreshShare * interval;
}

} // namespace

void warden_load_watch_init(warden_load_watch *watch, char *calculator, unsigned int group)
{
    watch->calculator = calculator;
    watch->group = group;
    watch->share_fd = calculator != nullptr ? warden_load_share_open(calculator, static_cast<int>(group)) : -1;
    if (calculator != nullptr && watch->share_fd == -1)
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "The node's shared load record cannot be used; this warden calculates alone");
    watch->claimed = false;
    watch->known = false;
    watch->load = 1;
    watch->as_of = 0;
    watch->started = 0;
    watch->job = {nullptr, -1, {}};
}

void warden_load_watch_begin(warden_load_watch *watch)
{
    watch->known = false;
    if (watch->calculator == nullptr) {
        watch->known = true;
        watch->load = 1;
        trace_load(watch);
        return;
    }
    start_own_run(watch);
}

void warden_load_watch_refresh(warden_load_watch *watch, unsigned int interval)
{
    if (watch->calculator == nullptr)
        return;
    collect(watch, 0);
    adopt_shared(watch);
    if (run_under_way(watch) || !refresh_due(watch, interval))
        return;
    if (watch->share_fd == -1) {
        start_run(watch);
        return;
    }
    int claim = warden_right_take(watch->share_fd);
    if (claim == 1)
        return; // another warden of the node calculates
    watch->claimed = claim == 0;
    adopt_shared(watch); // a calculation that ended just before the claim
    if (!refresh_due(watch, interval)) {
        release_claim(watch);
        return;
    }
    start_run(watch);
}

void warden_load_watch_fresh_run(warden_load_watch *watch)
{
    if (watch->calculator != nullptr)
        start_own_run(watch);
}

bool warden_load_watch_answer(warden_load_watch *watch, double deadline)
{
    return collect(watch, deadline);
}

void warden_load_watch_end(warden_load_watch *watch)
{
    warden_load_job_end(&watch->job);
    release_claim(watch);
}
