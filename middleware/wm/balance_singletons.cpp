// One balancing step: the definitions and the cluster's status read anew, the groups and inertias tried
// from the lowest, and at most one singleton stopped on this node.
#include "balancer.h"

#include "mw_logging.h"
#include "warden.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// What one balancing step holds; freed in every case.
struct BalanceInputs {
    // These are null or zero until read() fills them, so the destructor works after a partial read
    // or none at all.
    singleton_def *defs = nullptr;
    int ndefs = 0;
    node_load *loads = nullptr;
    int nloads = 0;
    int *groups = nullptr;
    int ngroups = 0;
    int *inertias = nullptr;
    int ninertias = 0;

    BalanceInputs() = default;
    // Copying is deleted so that each array is freed exactly once.
    BalanceInputs(const BalanceInputs &) = delete;
    BalanceInputs &operator=(const BalanceInputs &) = delete;
    ~BalanceInputs()
    {
        free(inertias);
        free(groups);
        free_node_loads(loads, nloads);
        free(defs);
    }

    int read();
};

int BalanceInputs::read()
{
    // Each step uses the definitions read first. The first failure returns at once, and the fields
    // not yet read stay null for the destructor.
    if (get_singleton_definitions(&defs, &ndefs) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6425, "Unable to get singleton definitions.");
        return -1;
    }
    if (get_node_singleton_loads(&loads, &nloads, defs, ndefs) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6426, "Unable to get node loads.");
        return -1;
    }
    if (get_groups(defs, ndefs, &groups, &ngroups) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6430, "Unable to filter unique groups from singleton definitions");
        return -1;
    }
    if (get_inertias(defs, ndefs, &inertias, &ninertias) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6431, "Unable to filter unique inertias from singleton definitions");
        return -1;
    }
    return 0;
}

} // namespace

int balance_singletons(char *local_node_id)
{
    // The definitions and loads are read once per step and reused for every group and inertia.
    // Returns 1 after a singleton was stopped, 0 when no move helps anywhere, and -1 on the first
    // error.
    BalanceInputs in;
    if (in.read() != 0)
        return -1;
    for (int g = 0; g < in.ngroups; g++) {
        for (int n = 0; n < in.ninertias; n++) {
            const int group = in.groups[g], inertia = in.inertias[n];
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "Rebalancing process group %d at inertia %d\n", WVX_INT, group, WVX_INT,
                     inertia);
            // A negative result ends the whole step, so the remaining groups are not tried.
            int rc = rebalance_group_at_inertia(local_node_id, in.loads, in.nloads, group, inertia);
            if (rc < 0) {
                MW_MSG(WVX_LEVEL_ERROR, 6427, "Error rebalancing singletons in group %1d at inertia level %2d",
                       WVX_INT, group, WVX_INT, inertia);
                return -1;
            }
            if (rc > 0) {
                MW_TRACE(WVX_LEVEL_DEBUG_MID, "Rebalanced process group %d at inertia %d\n", WVX_INT, group,
                         WVX_INT, inertia);
                // The loads read at the start do not reflect this stop, so no further group or
                // inertia is weighed with them.
                return 1;
            }
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "No rebalance required for process group %d at inertia %d\n", WVX_INT,
                     group, WVX_INT, inertia);
        }
    }
    return 0;
}

int rebalance_group_at_inertia(char *local_node_id, node_load *loads, int count, int group, int inertia)
{
    // The effective loads are overwritten for this group only. Inertia plays no part in them, so
    // every inertia of a group sees the same values.
    calculate_effective_load(loads, count, group);
    node_load *local = nullptr;
    // The loop runs over all nodes so that each node's load is traced. If the local id appeared
    // twice, the last match would be used.
    for (int n = 0; n < count; n++) {
        if (strcmp(loads[n].node_id, local_node_id) == 0)
            local = &loads[n];
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Effective load of node '%s' for group %d: %d", WVX_STRING, loads[n].node_id,
                 WVX_INT, group, WVX_INT, loads[n].effective_load);
    }
    // Without the local node no move can be judged, and the error ends the step.
    if (local == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 6423, "Unable to find the local node ('%1s') in the list (%2d elements)  of node loads.",
               WVX_STRING, local_node_id, WVX_INT, count);
        return -1;
    }
    singleton_instance *candidate = find_eligible_balance_candidate(loads, count, local, group, inertia);
    if (candidate == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "No eligible balance candidates in group %d at inertia %d.", WVX_INT, group,
                 WVX_INT, inertia);
        return 0;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Balance candidate: singleton '%s' for collection type '%s' on mount '%s', load %d.",
             WVX_STRING, candidate->name, WVX_STRING, candidate->collection_type, WVX_STRING, candidate->mount,
             WVX_INT, candidate->load);
    if (rebalance_singleton(candidate) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Rebalance failed.");
        MW_MSG(WVX_LEVEL_ERROR, 6424, "Unable to rebalance selected singleton.");
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Successfully rebalanced the process off of node '%s'", WVX_STRING, local_node_id);
    return 1;
}

int rebalance_singleton(const singleton_instance *instance)
{
    // This string serves only the trace. The stop itself is made by invoke_control_script with the
    // mount, the control script and "stop". A control "/c" and mount "/m" trace as /c -stop
    // --mountpoint="/m".
    std::string command;
    try {
        command = std::string(instance->control) + " -stop --mountpoint=\"" + instance->mount + "\"";
    } catch (const std::bad_alloc &) {
        MW_MSG(WVX_LEVEL_ERROR, 6422,
               "Unable to allocate string to rebalance process using control script '%1s' against mount '%2s'",
               WVX_STRING, instance->control, WVX_STRING, instance->mount);
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "calling '%s'\n", WVX_STRING, command.c_str());
    // A stop that fails on the script's side is not the balancer's error: the next step sees the real state.
    int code = invoke_control_script(instance->mount, instance->control, "stop");
    // A nonzero code is only traced. The caller still counts the step as a move and ends it.
    if (code != 0)
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to rebalance. Return Code: %d\n", WVX_INT, code);
    return 0;
}
