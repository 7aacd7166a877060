// The workload balancer: evens out, one step at a time, the load that singleton components put on the
// nodes of the cluster.
//
// balance_singletons reads the definitions and the cluster's workload status anew, looks for the singleton
// on the local node whose move to a less loaded node would shrink the load difference the most, group by
// group and inertia by inertia from the lowest, and stops it through its control script; the process
// managers then hand it to another node. It never starts anything and never names a target. Between nodes
// the balance lock (MW_BALANCE_LOCK_FILE) lets one node of the cluster balance at a time.
//
// Single-threaded use (shepherd's loop; loadgauge uses only calculate_effective_load). Nothing is kept
// between calls but the caller's lock descriptor. Messages 6422-6431.
#ifndef BALANCER_H
#define BALANCER_H

#include "node_loads.h"
#include "singleton_defs.h"

// Moves at most one singleton off node local_node_id. Returns 1 when one was stopped, 0 when nothing needs
// moving, -1 on error (6425, 6426, 6427, 6430, 6431).
int balance_singletons(char *local_node_id);

// Sort defs in place by group (by inertia) and return in *values (malloc'd, free(); NULL when count is 0)
// every distinct group (inertia) in ascending order. Return 0, or -1 when the array cannot be allocated.
int get_groups(struct singleton_def *defs, int count, int **values, int *nvalues);
int get_inertias(struct singleton_def *defs, int count, int **values, int *nvalues);
void sort_by_group(struct singleton_def *defs, int count);
void sort_by_inertia(struct singleton_def *defs, int count);
int singleton_group_compar(const void *a, const void *b);
int singleton_inertia_compar(const void *a, const void *b);

// Looks for a singleton of group and inertia on the local node to move, and stops it. Returns 1 (stopped),
// 0 (no candidate) or -1 (6423: the local node is not in loads; 6424: the stop failed).
int rebalance_group_at_inertia(char *local_node_id, struct node_load *loads, int count, int group, int inertia);

// Sets every node's effective load for group: the loads of its running singletons whose group is not above
// group, summed with saturation at the int bounds.
void calculate_effective_load(struct node_load *loads, int count, int group);

// The local instance of group and inertia whose move to a less loaded node would shrink the difference of
// effective loads the most (the first found among equals), provided that node's manager of the same
// component could take it; NULL when there is none. The effective loads must be calculated for group.
struct singleton_instance *find_eligible_balance_candidate(struct node_load *loads, int count,
                                                           struct node_load *local, int group, int inertia);

// Whether remote instance r could take over the running local instance i: same component, type and mount,
// i managed and running, r managed.
int can_accept_rebalance(const struct singleton_instance *i, const struct singleton_instance *r);

// 1 when r's node may take the component, 0 when it failed to start it more than
// MaximumUnsuccessfulComponentStarts times and the last failure lies within
// MaximumUnsuccessfulComponentPeriodSecs (6428, 6429 and the defaults 15 and 3600 when unreadable).
int should_accept_rebalance(const struct singleton_instance *r);

// The two settings above; 0 or -1 as get_xml_uint_value.
int get_max_unsuccessful_component_starts(unsigned int *value);
int get_max_unsuccessful_component_starts_timeperiod(unsigned int *value);

// Stops instance on this node: its control script with "-stop" and "--mountpoint=MOUNT". Returns 0 once
// the script could be run, whatever it answers; -1 after 6422.
int rebalance_singleton(const struct singleton_instance *instance);

// Tests the balance lock without waiting; *lock_fd is -1 before the first call and keeps the open lock file
// afterwards. Returns 0 when this process holds the lock (the file then holds this node's description), 1
// when another process holds it, -1 on error.
int synchronize_balancers(int *lock_fd);

// Releases the balance lock; the descriptor stays open for the next attempt.
void desynchronize_balancers(int lock_fd);

// Writes this node's description into the balance lock file at its exact length. Returns 0, or -1 with
// the file left empty (the reason on standard output).
int update_balance_file(int lock_fd);

// Empties the balance lock file.
void clear_balance_file(int lock_fd);

#endif
