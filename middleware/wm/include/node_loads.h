// Node loads from the workload status: which singleton components each node of the cluster carries, and
// in what state.
//
// The status script duty_roster prints the cluster's workload status (the process status files of every
// node, gathered); get_node_singleton_loads runs it into a private file and walks that document attribute
// by attribute through xq_attr. Each call runs the script anew and never returns a partial picture: a
// damaged or vanished status fails the call instead of reading as a smaller cluster. A document that is
// byte for byte the one last walked on this node, matched with the same definitions, is not walked again:
// the node remembers that walk's result (walk_memo.h). Thread-safe and safe to run from several processes
// at once: every call has its own status file.
//
// Messages 6409-6421 (logged where the calls below say; nothing when no logger is set up).
#ifndef NODE_LOADS_H
#define NODE_LOADS_H

#include "singleton_defs.h"

#include <ctime>

// One singleton component of one collection as seen on one node, whether it runs there or not.
struct singleton_instance {
    char collection_type[WM_FIELD_SIZE]; // the matching definition's values
    char name[WM_FIELD_SIZE];
    char control[WM_FIELD_SIZE];
    int inertia;
    int load;
    int group;
    char mount[WM_FIELD_SIZE];    // the collection mount
    int unsuccessful_starts;      // consecutive failed starts; 0 when not read
    time_t last_unsuccessful_start; // time of the last failed start; 0 when not read
    int enabled;                  // 1 when ENABLED is "true"
    int running;                  // 1 when RUNNING is "true" (read only while the manager runs)
    int manager_running;          // 1 when MANAGER_RUNNING is "true"
};

// One node of the cluster.
struct node_load {
    char *node_id;     // owned copy of the node's ID
    int effective_load; // filled by calculate_effective_load
    int count;         // number of instances
    struct singleton_instance *instances; // owned
};

// Builds one node_load per node of the workload status, with an instance for every singleton component on
// it, matched against defs. Returns 0 with *loads (free with free_node_loads) and *count, or -1 with *loads
// NULL and *count 0 (6411-6421).
int get_node_singleton_loads(struct node_load **loads, int *count, struct singleton_def *defs, int ndefs);

// Runs xq_attr for the attribute of element in xml_file into answer (answer_size bytes). Returns 0 when the
// attribute was read and fits answer, 1 when the tool answers that the element or attribute does not exist,
// -1 on any other failure (the tool failed or cannot run, the document is unusable, the value is too long).
int get_xml_field_attribute(const char *element, const char *attribute, const char *xml_file, char *answer,
                            int answer_size);

// The first record of loads whose node id equals node_id, or NULL.
struct node_load *find_load(struct node_load *loads, int count, const char *node_id);

// Appends a copy of instance to the node. Returns 0, or -1 after 6409 or 6410.
int add_singleton_instance(struct node_load *node, const struct singleton_instance *instance);

// Frees every node's instances and id, then the array; loads may be NULL.
void free_node_loads(struct node_load *loads, int count);

#endif
