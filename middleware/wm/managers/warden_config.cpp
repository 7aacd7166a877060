// The process manager's values of the workload configuration, read anew at every use. A value that cannot
// be read gives its default and a message; a value read earlier is not kept.
#include "warden.h"

#include "mw_logging.h"
#include "wm_daemon.h"

namespace {

// Describes one value of the workload configuration: the element read through get_interval, the
// value used when that read fails, and the number and text of the message logged then.
struct Setting {
    const char *element;
    unsigned int fallback;
    int number;
    const char *text;
};

const Setting kHealthCheckInterval = {"WorkloadManagerConfig/ProcessManager/HealthCheckIntervalSecs", 10, 6224,
                                      "Unable to retrieve process health check interval. Using default."};
const Setting kHealthyVerifies = {"WorkloadManagerConfig/ProcessManager/NumRequiredConsecutiveHealthyVerifies", 6,
                                  6225, "Unable to retrieve process consecutive health requirement. Using default."};
const Setting kLoadUnitBackoff = {"WorkloadManagerConfig/ProcessManager/LoadUnitBasedFailoverBackoffSecs", 10, 6226,
                                  "Unable to retrieve process loadunit failover backoff interval. Using default."};
const Setting kStartFailureBackoff = {
    "WorkloadManagerConfig/ProcessManager/StartFailureBasedFailoverBackoffSecs", 2, 6227,
    "Unable to retrieve process start-failure failover backoff interval. Using default."};
const Setting kSettlementPeriod = {"WorkloadManagerConfig/ProcessManager/ProcessDeathSettlementPeriodSecs", 60, 6228,
                                   "Unable to retrieve process death settlement period. Using default."};

// zero_is_unreadable: a value of 0 would make the loop spin without pause.
int read_setting(const Setting &setting, unsigned int *value, bool zero_is_unreadable = false)
{
    unsigned int read = 0;
    // A read value counts only when get_interval returns 0 and, for a setting that refuses zero,
    // is nonzero; e.g. a health check interval read as 0 yields 10, message 6224 and -1.
    if (get_interval(setting.element, &read) == 0 && !(zero_is_unreadable && read == 0)) {
        *value = read;
        return 0;
    }
    *value = setting.fallback;
    // The fallback is already stored in *value, so a caller that ignores the -1 still gets a
    // usable value; the message is logged on every failing read.
    MW_MSG(WVX_LEVEL_ERROR, setting.number, setting.text);
    return -1;
}

} // namespace

// Only the health check interval refuses 0; the other four settings take a read 0 as their value.
int get_health_check_interval(unsigned int *value) { return read_setting(kHealthCheckInterval, value, true); }

int get_health_verification_requirement_period(unsigned int *value) { return read_setting(kHealthyVerifies, value); }

int get_loadunit_based_failover_backoff_interval(unsigned int *value) { return read_setting(kLoadUnitBackoff, value); }

int get_startfailure_based_failover_backoff_interval(unsigned int *value)
{
    return read_setting(kStartFailureBackoff, value);
}

int get_process_death_settlement_period(unsigned int *value) { return read_setting(kSettlementPeriod, value); }
