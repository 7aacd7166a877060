// The process manager `warden`: one daemon per collection, component and node that keeps the component
// running through its control script, publishes its state in a status file on the utility file system and,
// given a right-to-run lock file, competes with the wardens of the other nodes so that the component runs
// on one node of the cluster at a time.
//
// Its control-script call is shared with other programs: a collection's components are started, stopped and
// asked about their state through their control scripts, one verb per call, and the document expirer asks
// the storage manager's state script the same way.
//
// warden is single-threaded; its program-wide variables are written during start-up only.
#ifndef WARDEN_H
#define WARDEN_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

// Runs controlscript with the arguments "-operation" and "--mountpoint=mountpoint" (each one argument,
// never interpreted by a shell), its standard error joined to its standard output, which is read to its end
// and shown in the trace. Returns the script's exit status 0 to 255; 255 when it cannot be started or is
// ended by a signal. Thread-safe.
int invoke_control_script(const char *mountpoint, const char *controlscript, const char *operation);

// ----- Program-wide state -----------------------------------------------------------------------------

extern char *progname;              // the first program argument, as started
extern char uniquenodeid[1024];     // the node id, empty until it is known
extern int runone_lock_fd;          // the instance lock, held for the life of the process

// Buffer sizes of the names the daemon forms; a name that does not fit is refused, never cut.
#define WARDEN_NAME_SIZE 1024       // instance lock, status file, marker commands
#define WARDEN_PROBE_SIZE 8192      // the volume probe command

// ----- Start-up: command line, logs, single instance, status file (warden_*.cpp) ----------------------

// Reads the command line into the nine results (the six texts NULL when not given). Returns 0 to go on,
// 1 after the help screen (asked for, or with the error line of the first failing check).
int parse_args(int argc, char *argv[], char **mountpoint, char **controlscript, char **updatefilename,
               char **load_calculator, char **lockfile, char **processname, unsigned int *group,
               int *daemonize_flag, int *dummy_mount);

// Prints the help screen on standard error, with "Error: MSG" after it when msg is not NULL.
void warden_help(const char *msg);

// Points the logs at base + mount + "/" + nodeid + "/logs/mp_NAME_log.txt" (and ffdc/mp_NAME_trace.txt)
// at the collection's levels. Returns 0, or -1 when the paths cannot be formed.
int initLogger(char *mountpoint, char *processname, char *nodeid, const char *logbase);

// 0 when this process now manages the component on this node (instance lock and status file locked,
// status written), 1 when another process does, -1 when the lock or status file name does not fit its
// buffer (logged; nothing locked).
int coordinate_manager(char *mountpoint, char *controlscript, char *processname, int *managing_info_fd);

// Publishes this warden's first status (managed, not running, `enabled`) at statusname, whole and
// write-locked on its open description, and keeps the name: from then on updateRunningStatus publishes each status the same way.
// The published file's descriptor is put in *fd (-1 before). 0, or -1 with nothing published.
int warden_status_publish(const char *statusname, int *fd, int pid, int enabled);

// Writes the status block (65536 bytes from offset 0: the management text, NUL, blanks): in place on fd, or,
// once warden_status_publish has published the status file, as a whole new file renamed over it, whose
// descriptor then replaces the one at fd. 0 or -1.
int updateRunningStatus(int fd, int pid, int running, int enabled, int num_unsuccessful_starts,
                        char *start_attempt_time);

// 1 when the freshness file's value changed (or the file was just created holding -1), 0 when unchanged
// or no file is named, -1 when it cannot be read or created. *last_value is the value last seen.
int collection_configuration_updated(char *updatefilename, int *last_value);
void init_fg(int *last_value);

// ----- Main sequence and monitoring loop (warden_loop.cpp, warden_verbs.cpp, warden_config.cpp) -------

// Runs for the rest of the process; returns -1 only when it gives up at its start (lock file unusable,
// marker texts too long).
int monitor_loop(char *mountpoint, char *controlscript, char *updatefilename, char *load_calculator,
                 unsigned int group, char *lockfile, char *processname, int managing_info_fd);

// The right to run as a run of the component sees it: the open description of the right-to-run file (-1
// without a lock file) and whether this warden holds the right on it. A warden that took over a component
// left running by a warden that died may not hold it: the component does, through the description it was
// started with.
struct warden_right {
    int fd;
    bool held;
};

// One run of the component on this node: started (or found running and enabled), health-checked until it
// fails or is disabled, then stopped. *start_failed is 1 when the run ended before it counted as started.
// With a right (not NULL, fd not -1) the start verb hands the description on to the component, and a warden
// that does not hold the right tries to take it at every health check.
void run_process_loop(char *mountpoint, char *controlscript, char *updatefilename, char *processname,
                      int *start_failed, int managing_info_fd, warden_right *right);

// ----- The right to run on an open file description (warden_right.cpp) ----------------------------------

// Opens (creates, mode 0644) the right-to-run file: a new open description. Returns it, or -1 (message 9030).
int warden_right_open(char *lockfile);

// Takes the whole-file write lock on the description without waiting: 0 taken, 1 held by another
// description or process, -1 on any other error (message 9020).
int warden_right_take(int fd);

// Waits for the lock for at most `seconds` (1 when 0): 0 taken, 1 the time passed, -1 on error (message
// 9020). Uses SIGALRM for the time; nothing else of warden may use it.
int warden_right_wait(int fd, unsigned int seconds);

// Gives the lock back on the description, for every process that shares it.
void warden_right_give_back(int fd);

// Lets the descriptor pass to the commands started next (inheritable 1) or closes it on their start again
// (0). Returns 0, or -1 with errno set.
int warden_right_inheritable(int fd, int inheritable);

// Runs the load calculator for this node and group. 0 with *load set, or -1.
int get_node_load_for_process_group(char *load_calculator, char *nodeid, int group, int *load);

// A run of the load calculator that goes on while warden does other things; the job owns the run's output
// stream and process until the wait that sees its end, or the end call, reaps it.
struct warden_load_job {
    FILE *output; // NULL when no run is under way
    pid_t pid;
    std::string answer;
};

// Starts the calculator as get_node_load_for_process_group runs it. 0, or -1 when it cannot be started.
int warden_load_job_start(warden_load_job *job, char *load_calculator, char *nodeid, int group);

// Waits for the run's end until deadline (warden_monotonic_seconds; INFINITY for no limit): 0 with *load set,
// -1 when it ended without a usable answer, 1 when it still runs at the deadline (the job stays).
int warden_load_job_wait(warden_load_job *job, double deadline, int *load);

// Ends a run still under way (SIGKILL) and reaps it; nothing when none is.
void warden_load_job_end(warden_load_job *job);

// Seconds of the monotonic clock.
double warden_monotonic_seconds(void);

// ----- The node's load, shared by its waiting wardens (warden_load_share.cpp, warden_load_watch.cpp) ------

// One calculation of a node's load for a calculator and group, as the node's wardens share it.
struct warden_load_record {
    int load;
    bool usable;    // false when the calculator gave no usable answer
    double started; // when the calculation began (warden_monotonic_seconds)
};

// Opens the node's record for the calculator and group, in the node's lock directory (made when missing,
// only root may write it; the record is created with mode 0600). The descriptor, or -1 when it is missing or
// not a plain file of this user: the warden then calculates alone.
int warden_load_share_open(const char *calculator, int group);

// 0 with *record set, or -1 when there is no whole record of that calculator and group (none written yet,
// one cut short by a writer that died, or one from before the machine started).
int warden_load_share_read(int fd, const char *calculator, int group, warden_load_record *record);

// Replaces the record in one write. 0 or -1.
int warden_load_share_write(int fd, const char *calculator, int group, const warden_load_record *record);

// A warden claims the node's next calculation with warden_right_take on the record's descriptor (0 claimed,
// 1 another warden calculates) and gives the claim back with warden_right_give_back; a killed warden's claim
// goes with it.

// A competing warden's node load: known from its own calculation at the start of a competition, then kept
// current from the node's record while it waits. Owned by one warden's loop; not thread-safe.
struct warden_load_watch {
    char *calculator;  // NULL without one: the load is 1
    unsigned int group;
    int share_fd;      // the node's record, -1 when it cannot be used
    bool claimed;      // this warden calculates for the node
    bool known;        // load holds an answer of this competition
    int load;
    double as_of;      // when the calculation that gave load began
    double started;    // when this warden's run under way began
    warden_load_job job;
};

void warden_load_watch_init(warden_load_watch *watch, char *calculator, unsigned int group);

// A competition begins: a run of this warden's own starts at once, and the load is unknown until it ends.
void warden_load_watch_begin(warden_load_watch *watch);

// At each health check interval of the wait: takes the answer of this warden's run if it ended, or a newer
// one of the node's record, and starts a run when the newest began most of an interval ago and no other
// warden of the node calculates.
void warden_load_watch_refresh(warden_load_watch *watch, unsigned int interval);

// Starts a run of this warden's own unless one is under way (the right was released: the freshest load).
void warden_load_watch_fresh_run(warden_load_watch *watch);

// Waits for the answer of this warden's run until deadline (INFINITY for no limit): true when the load
// became known or changed.
bool warden_load_watch_answer(warden_load_watch *watch, double deadline);

// Ends this warden's run under way (SIGKILL) and its claim.
void warden_load_watch_end(warden_load_watch *watch);

// The control script's verbs; each returns the script's exit status (255 when it cannot be run).
unsigned char process_enabled(char *mountpoint, char *controlscript);
unsigned char process_running(char *mountpoint, char *controlscript);
unsigned char process_healthy(char *mountpoint, char *controlscript);
unsigned char start_process(char *mountpoint, char *controlscript);
unsigned char stop_process(char *mountpoint, char *controlscript);
unsigned char update_process(char *mountpoint, char *controlscript);

// The workload configuration's process-manager values; 0, or -1 after setting *value to its default.
int get_health_check_interval(unsigned int *value);
int get_health_verification_requirement_period(unsigned int *value);
int get_loadunit_based_failover_backoff_interval(unsigned int *value);
int get_startfailure_based_failover_backoff_interval(unsigned int *value);
int get_process_death_settlement_period(unsigned int *value);

// ----- Pure pieces, shared with the fuzz target -------------------------------------------------------

// A load calculator's answer (one trailing newline already removed): a whole decimal number that fits an
// int, nothing before or after it. 0 with *load set, or -1.
int warden_parse_load_answer(const char *answer, int *load);

// The freshness file's text: leading white space, then a decimal integer that fits an int; what follows
// the number is ignored. 0 with *value set, or -1.
int warden_parse_freshness_value(const char *text, int *value);

// The competition's back-off in seconds: load unit x load + start-failure unit x consecutive failed starts.
uint64_t warden_backoff_seconds(unsigned int loadunit_secs, int load, unsigned int startfailure_secs,
                                int failed_starts);

#endif
