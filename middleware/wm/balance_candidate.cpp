// The rebalancing decision for one group and inertia: the nodes' effective loads and the local singleton
// whose move would shrink the difference the most. Loads are whole numbers of any sign; sums saturate at
// the int bounds and differences are computed in 64 bits (long), so no input overflows.
#include "balancer.h"

#include "mw_logging.h"
#include "wm_config.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The difference of two saturated int loads can reach INT_MAX - INT_MIN, about 2^32, which only a
// 64-bit long holds.
static_assert(sizeof(long) >= 8, "load differences need 64 bits");

namespace {

const unsigned int kDefaultMaxStarts = 15;
const unsigned int kDefaultMaxStartsPeriod = 3600;

int saturate(long long value)
{
    // For example, two instances of load INT_MAX sum to 2*INT_MAX in long long, and this yields
    // INT_MAX.
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

void trace_instance(const char *what, const singleton_instance &s)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MID,
             "%s: Singleton '%s' for collection type '%s' on collection mount '%s' with running: %d, manager "
             "running: %d, inertia %d, group %d and load %d.",
             WVX_STRING, what, WVX_STRING, s.name, WVX_STRING, s.collection_type, WVX_STRING, s.mount, WVX_INT,
             s.running, WVX_INT, s.manager_running, WVX_INT, s.inertia, WVX_INT, s.group, WVX_INT, s.load);
}

// Whether some instance of node R's could take over i; the first that can decides.
bool remote_accepts(const singleton_instance &i, const node_load &remote)
{
    // Only the remote node's own instances are tried. Each one that cannot take the candidate is
    // traced. should_accept_rebalance reads the configuration on every call.
    for (int k = 0; k < remote.count; k++) {
        const singleton_instance &r = remote.instances[k];
        if (can_accept_rebalance(&i, &r) && should_accept_rebalance(&r))
            return true;
        trace_instance("Remote instance cannot take the candidate", r);
    }
    return false;
}

} // namespace

void calculate_effective_load(node_load *loads, int count, int group)
{
    for (int n = 0; n < count; n++) {
        // The sum is kept in long long so that many large loads cannot overflow before saturation.
        // Running instances of every group up to this one count, so for group 2 the loads of
        // groups 1 and 2 are both summed.
        long long sum = 0;
        for (int k = 0; k < loads[n].count; k++) {
            const singleton_instance &s = loads[n].instances[k];
            if (s.group <= group && s.running)
                sum += s.load;
        }
        loads[n].effective_load = saturate(sum);
    }
}

singleton_instance *find_eligible_balance_candidate(node_load *loads, int count, node_load *local, int group,
                                                    int inertia)
{
    const long local_load = local->effective_load;
    // Because best starts at 0, a move is chosen only if it shrinks the difference by a positive
    // amount.
    long best = 0;
    singleton_instance *candidate = nullptr;
    for (int n = 0; n < count; n++) {
        const node_load &remote = loads[n];
        // A node whose load is equal to or above the local load can never receive a singleton.
        if (remote.effective_load >= local_load) {
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "Node '%s' (load %d) is not below the local load %d.", WVX_STRING,
                     remote.node_id, WVX_INT, remote.effective_load, WVX_INT, local->effective_load);
            continue;
        }
        const long disparity = local_load - remote.effective_load;
        // An improvement is disparity - proposed with proposed >= 0, so it never exceeds the
        // disparity. A node whose whole disparity is below the best so far cannot beat it.
        if (disparity < best) {
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "Node '%s': disparity %ld is below the best improvement %ld.",
                     WVX_STRING, remote.node_id, WVX_LONG, disparity, WVX_LONG, best);
            continue;
        }
        for (int k = 0; k < local->count; k++) {
            singleton_instance &i = local->instances[k];
            // This is the difference left after moving i. For local 10, remote 4 and i.load 2, it
            // is |8 - 6| = 2; the disparity was 6, so the improvement is 4. With i.load 5 it is |5
            // - 9| = 4, an improvement of 2.
            const long proposed = labs((local_load - i.load) - (static_cast<long>(remote.effective_load) + i.load));
            if (i.inertia != inertia || i.group != group) {
                trace_instance("Not of this group and inertia", i);
                continue;
            }
            // A move that leaves as large a gap is skipped. With i.load 6 in the example above, it
            // is |4 - 10| = 6.
            if (proposed >= disparity) {
                MW_TRACE(WVX_LEVEL_DEBUG_MID, "Moving '%s' to '%s' would leave %ld of the disparity %ld.",
                         WVX_STRING, i.name, WVX_STRING, remote.node_id, WVX_LONG, proposed, WVX_LONG, disparity);
                continue;
            }
            // An equal improvement does not replace the candidate, so among ties the first node
            // and first instance in array order win.
            if (disparity - proposed <= best) {
                MW_TRACE(WVX_LEVEL_DEBUG_MID, "Moving '%s' to '%s' improves by %ld, not more than %ld.",
                         WVX_STRING, i.name, WVX_STRING, remote.node_id, WVX_LONG, disparity - proposed, WVX_LONG,
                         best);
                continue;
            }
            // Acceptance is tested last because it reads the configuration and traces each remote
            // instance.
            if (remote_accepts(i, remote)) {
                candidate = &i;
                best = disparity - proposed;
                MW_TRACE(WVX_LEVEL_DEBUG_MID, "Candidate '%s' for node '%s', improvement %ld.", WVX_STRING, i.name,
                         WVX_STRING, remote.node_id, WVX_LONG, best);
            }
        }
    }
    // The candidate points into local->instances and is valid only as long as loads is.
    return candidate;
}

int can_accept_rebalance(const singleton_instance *i, const singleton_instance *r)
{
    // The candidate must be running under a running manager. On the remote side only a running
    // manager is required, not a running instance.
    return strcmp(i->name, r->name) == 0 && strcmp(i->collection_type, r->collection_type) == 0 &&
           strcmp(i->mount, r->mount) == 0 && i->manager_running && i->running && r->manager_running;
}

int get_max_unsuccessful_component_starts(unsigned int *value)
{
    return get_xml_uint_value("WorkloadManagerConfig/LoadBalancer/MaximumUnsuccessfulComponentStarts", value);
}

int get_max_unsuccessful_component_starts_timeperiod(unsigned int *value)
{
    return get_xml_uint_value("WorkloadManagerConfig/LoadBalancer/MaximumUnsuccessfulComponentPeriodSecs", value);
}

int should_accept_rebalance(const singleton_instance *r)
{
    const time_t now = time(nullptr);
    unsigned int max_starts = kDefaultMaxStarts;
    if (get_max_unsuccessful_component_starts(&max_starts) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6428,
               "Error retrieving max unsuccessful starts value from workload manager config file");
        // The default is set again after a failed read, whatever the getter left in max_starts.
        max_starts = kDefaultMaxStarts;
    }
    unsigned int period = kDefaultMaxStartsPeriod;
    if (get_max_unsuccessful_component_starts_timeperiod(&period) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6429,
               "Error retrieving max unsuccessful starts timeperiod value from workload manager config file");
        period = kDefaultMaxStartsPeriod;
    }
    // If the last failed start lies in the future, since is negative and counts as inside the
    // period.
    const long long since = static_cast<long long>(now) - static_cast<long long>(r->last_unsuccessful_start);
    // A node is throttled only after more than max_starts failures within period seconds. With the
    // defaults, 16 failures with the last one 600 s ago block the move for another 3000 s.
    if (static_cast<unsigned int>(r->unsuccessful_starts) > max_starts && since <= static_cast<long long>(period)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "Ineligible candidate due to too many failed starts (%d > %d) in this time period: Singleton '%s' "
                 "for collection type '%s' on collection mount '%s' with running: %d, inertia %d, and load %d. "
                 "Will be eligible again in %d seconds.\n",
                 WVX_INT, r->unsuccessful_starts, WVX_INT, static_cast<int>(max_starts), WVX_STRING, r->name,
                 WVX_STRING, r->collection_type, WVX_STRING, r->mount, WVX_INT, r->running, WVX_INT, r->inertia,
                 WVX_INT, r->load, WVX_INT, saturate(static_cast<long long>(period) - since));
        return 0;
    }
    return 1;
}
