// shepherd, the collection manager: one daemon per node that keeps every collection of the system started
// (or stopped, when disabled) on its node through the collection scripts, follows the highest log levels that
// any collection asks for, and, with --balance, lets the balancer move one singleton component at a time off
// an overloaded node.
//
// Start-up (shepherd_main.cpp, shepherd_args.cpp, shepherd_announce.cpp) runs until the node is announced;
// then monitor_loop (shepherd_loop.cpp) runs passes over the collections (shepherd_collections.cpp) until the
// process is killed. Single-threaded; the program-wide variables below belong to that one thread.
#ifndef SHEPHERD_H
#define SHEPHERD_H

#include <cstddef>
#include <search.h>

// Size of the node id buffer and of the lock file names.
#define SHEPHERD_NAME_SIZE 1024

extern char *progname;
extern char uniquenodeid[SHEPHERD_NAME_SIZE];
extern int runone_lock_fd;
extern int managing_info_fd;

// ---- Start-up ----

// Parses the command line ("bc:dh" and the long options) into the collections file (default
// MW_COLLECTIONS_FILE), the daemonize flag and the balance flag; sets progname. Returns 0 to go on, 1 when
// the help screen has been printed (for --help, an unknown option or a missing value).
int parse_args(int argc, char **argv, char **collections_file, int *daemonize_flag, int *balance_flag);

// Writes the help screen to standard error, and "Error: msg" after it when msg is not NULL.
void shepherd_help(const char *msg);

// Opens the logs (component "WM") under base + nodeid, at the levels "ERROR" and "DEBUG_MIN". A second call
// points the open loggers at the new files. Returns 0, or -1 when a log path cannot be formed.
int initLogger(const char *nodeid, const char *base);

// Makes this process the node's collection manager: takes the node-local instance lock and the cluster-wide
// announcement lock and writes the announcement, retrying errors every WM_RETRY_SECONDS. Returns 0 when
// this process now manages the node's collections, 1 when another process does.
int coordinate_manager(const char *nodeid);

// Writes the node description as one block of exactly 65536 bytes at offset 0 of fd. Returns 0 or -1.
int write_nodeinfo_file(int fd);

// Records an audit event through auditpost: for collection_mount, or for every collection when it is NULL.
// Returns 0 when auditpost succeeded, else -1.
int audit_external_event(const char *collection_mount, const char *component, const char *event_type);

// True when nodeid can name a file: one path component, not empty, ".", or "..".
bool shepherd_nodeid_usable(const char *nodeid);

// ---- Monitoring loop ----

// Runs passes over the collections every update interval, balancing with balance_flag; never returns.
void monitor_loop(const char *collections_file, int balance_flag);

// The three intervals of the workload settings; 0 with *value set or -1 (an update interval of 0 counts as
// unreadable: the loop would never sleep).
int get_collection_update_interval(unsigned int *value);
int get_load_balance_interval(unsigned int *value);
int get_after_balance_settlement_period(unsigned int *value);

// The number that sum_groups prints: a whole decimal number from 0 to INT_MAX, one trailing newline
// allowed. Returns 0 with *count set, or -1.
int parse_collection_count(const char *line, int *count);

// Asks sum_groups for the number of collections. Returns 0 with *count set, or -1 (message 6009, 6010 or
// 6011 when the answer is unusable).
int get_current_collection_count(const char *collections_file, int *count);

// The mount of the collection with number index (from 1) that list_groups prints into mount (mount_size
// bytes); empty when there is none. Returns 0, or -1 when the collections cannot be enumerated (message
// 6007, 6008 or 6009).
int list_collection(const char *collections_file, int index, char *mount, size_t mount_size);

// One pass over the listed collections: starts the enabled, stops the disabled, records them in the pass's
// tree and the known tree, and sets the highest levels. Returns 0, or -1 when the pass failed.
int get_and_start_current_collections(const char *collections_file);

// Stops and forgets every known collection that the pass did not list: twalk over the known tree with
// stop_collection_if_gone, which only collects them, then the stops and removals.
void stop_collections_gone(void);
void stop_collection_if_gone(const void *node, VISIT which, int depth);

// Ends the pass: destroys the pass's tree with its records.
void destroy_current_collections(void);

// 1 when "collection/enabled" of the collection is exactly "true", 0 when it is anything else, -1 when it
// cannot be read. get_collectionenabled reads the element into answer (answer_size bytes): 0 or -1.
int collection_enabled(const char *mount);
int get_collectionenabled(const char *mount, char *answer, int answer_size);

// Run bring_up_group / bring_down_group for the collection; 0 or -1 (message 6006 / 6004).
int start_collection(const char *mount);
int stop_collection(const char *mount);

// A listed collection. levels_read is false when its collection.xml levels could not be read; such a
// collection takes no part in the highest levels.
struct collection_record {
    char *mount;
    unsigned int logging_level;
    unsigned int tracing_level;
    bool levels_read;
};

collection_record *alloc_collection(const char *mount);
void free_collection(void *record);
int collection_comparer(const void *a, const void *b);

#endif
