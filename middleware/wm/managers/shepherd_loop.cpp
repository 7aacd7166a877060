// shepherd's monitoring loop: on every pass the intervals are read anew, the balancer gets its turn when
// due, and the collections are enumerated, started or stopped, and forgotten when gone.
#include "shepherd.h"

#include "balancer.h"
#include "mw_logging.h"
#include "wm_daemon.h"

#include <cstdint>
#include <ctime>
#include <unistd.h>

namespace {

constexpr unsigned int kDefaultUpdateInterval = 10;
constexpr unsigned int kDefaultBalanceInterval = 60;
constexpr unsigned int kDefaultSettlementPeriod = 600;

const char kUpdateIntervalElement[] = "WorkloadManagerConfig/CollectionsManager/UpdateIntervalSecs";
const char kBalanceIntervalElement[] = "WorkloadManagerConfig/LoadBalancer/BalanceIntervalSecs";
const char kSettlementElement[] = "WorkloadManagerConfig/LoadBalancer/AfterBalanceSettlementSecs";

struct Intervals {
    unsigned int update = kDefaultUpdateInterval;
    unsigned int balance = kDefaultBalanceInterval;
    unsigned int settlement = kDefaultSettlementPeriod;
};

// What the loop keeps from pass to pass for balancing. The times are milliseconds of the monotonic clock:
// in whole seconds an attempt could come up to a second before its interval has passed, and a step of the
// wall clock would start an attempt early or hold it off.
struct BalanceState {
    int b_rebalanced = 0;
    int64_t last_balance_time = 0;
    int lock_fd = -1;
};

int64_t now_ms()
{
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads the three intervals; a value that cannot be read is its default, whatever an earlier pass read.
Intervals read_intervals()
{
    Intervals intervals;
    if (get_collection_update_interval(&intervals.update) != 0) {
        intervals.update = kDefaultUpdateInterval;
        MW_MSG(WVX_LEVEL_ERROR, 6020, "Unable to retrieve collections update interval. Using default.");
    }
    if (get_load_balance_interval(&intervals.balance) != 0) {
        intervals.balance = kDefaultBalanceInterval;
        MW_MSG(WVX_LEVEL_ERROR, 6021, "Unable to retrieve collections balance interval. Using default.");
    }
    if (get_after_balance_settlement_period(&intervals.settlement) != 0)
        intervals.settlement = kDefaultSettlementPeriod;
    if (intervals.update >= intervals.balance) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Invalid collection_update (%d) and balance (%d) intervals. Using defaults.\n",
                 WVX_INT, intervals.update, WVX_INT, intervals.balance);
        intervals.update = kDefaultUpdateInterval;
        intervals.balance = kDefaultBalanceInterval;
    }
    return intervals;
}

// One balancing attempt. After a move this node keeps the balance lock through the settlement period; fcntl
// locks belong to the process, so its next attempt gets the lock again at once.
void balance(BalanceState &state)
{
    state.b_rebalanced = 0;
    state.last_balance_time = now_ms();
    int result = synchronize_balancers(&state.lock_fd);
    if (result == 1) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Other node currently rebalancing.");
        return;
    }
    if (result != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to determine if another node is currently rebalancing");
        MW_MSG(WVX_LEVEL_ERROR, 6017, "Unable to determine if another node is currently rebalancing");
        return;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Rebalancing.");
    if (balance_singletons(uniquenodeid) == 1) {
        state.b_rebalanced = 1;
        state.last_balance_time = now_ms();
    } else if (state.lock_fd >= 0) {
        desynchronize_balancers(state.lock_fd);
    }
}

} // namespace

int get_collection_update_interval(unsigned int *value)
{
    unsigned int interval = 0;
    if (get_interval(kUpdateIntervalElement, &interval) != 0 || interval == 0)
        return -1;
    *value = interval;
    return 0;
}

int get_load_balance_interval(unsigned int *value) { return get_interval(kBalanceIntervalElement, value); }

int get_after_balance_settlement_period(unsigned int *value) { return get_interval(kSettlementElement, value); }

void monitor_loop(const char *collections_file, int balance_flag)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "collections file '%s', balancing %d", WVX_STRING, collections_file, WVX_INT,
             balance_flag);
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Starting monitor loop");
    // Taken after the trace, so that the trace's time is never later than the start the schedule counts from.
    BalanceState state;
    state.last_balance_time = now_ms();
    for (;;) {
        Intervals intervals = read_intervals();
        int64_t elapsed_ms = now_ms() - state.last_balance_time;
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "b_rebalanced %d, balance interval %d, elapsed %ld, settlement period %d",
                 WVX_INT, state.b_rebalanced, WVX_INT, intervals.balance, WVX_LONG,
                 static_cast<long>(elapsed_ms / 1000), WVX_INT, intervals.settlement);
        // 64 bits: a long settlement period must not wrap the deadline round to "due now".
        int64_t due = static_cast<int64_t>(state.b_rebalanced) * intervals.settlement + intervals.balance;
        if (balance_flag && elapsed_ms >= due * 1000)
            balance(state);

        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Checking '%s' for updates.", WVX_STRING, collections_file);
        if (get_and_start_current_collections(collections_file) != 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "Unable to enumerate and start collections. Sleeping and retrying");
            MW_MSG(WVX_LEVEL_ERROR, 6018, "Unable to enumerate and start collections. Sleeping and retrying");
        } else {
            stop_collections_gone();
        }
        destroy_current_collections();
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Sleeping for collections_update_interval (%d seconds).", WVX_INT,
                 intervals.update);
        sleep(intervals.update);
    }
}
