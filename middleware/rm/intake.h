// intake, the document manager: a list program that the policy engine runs on the documents a policy rule
// selected, to ingest them (eligibility, commit, retention, checksum) and hand them to premigration and
// indexing; also run by hand for one document (FILE) and probed by the policy engine (TEST).
//
// The program is single-threaded: the settings below are written by the option parser (the command line,
// then each list record's SHOW text, for that record and every later one) and read by every step of the run.
//
//   intake_args.cpp      the command forms, the one option parser, the program-wide settings
//   intake_filelist.cpp  the policy list reader: chunks, records, entries
//   intake_ingest.cpp    the per-document dispatch, eligibility and ingestion
//   intake_lists.cpp     the premigration and index lists and their hand-over
//   intake_actions.cpp   the developer test actions and queries
//   intake_main.cpp      the run of each form and the logging set-up
#ifndef INTAKE_H
#define INTAKE_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

// ---- Option and entry records ---------------------------------------------------------------------------

// Action bits of entryopts_t.action.
#define ACT_TMRET 0x1
#define ACT_EVRET 0x2
#define ACT_CLASS 0x4
#define ACT_DELETE 0x8
#define ACT_EVTRIGGER 0x10000
#define ACT_HOLD 0x20000
#define ACT_DELHOLD 0x40000
#define ACT_XCLASS 0x80000
#define ACT_QEXPIRE 0x100000
#define ACT_QEVENT 0x200000
#define ACT_QHOLD 0x400000
#define ACT_QCLASS 0x800000
#define ACT_QXATTR 0x1000000
#define ACT_QMD5 0x2000000
#define ACT_INGEST_MASK 0xf
#define ACT_TEST_MASK 0x3ff0000
#define ACT_QUERY_MASK 0x3f00000

// Run-wide option bits of cmdargs_t.OPTS_opts.
#define OPT_MOUNT 0x10
#define OPT_TIMEOUT 0x20
#define OPT_AUTOCOMMIT 0x40
#define OPT_DEBUG 0x80
#define OPT_LOG 0x100
#define OPT_NODEID 0x200
#define OPT_RUNMODE 0x400

#define INTAKE_HOLDNAME_MAX 120
#define INTAKE_CLASSNAME_MAX 252
#define INTAKE_FILELIST_MAX 511
#define INTAKE_PATH_MAX 4095
#define INTAKE_OPTS_STR_MAX 2047
#define INTAKE_SHOW_WORDS_MAX 40 // "SHOW" and at most 39 words of a SHOW text

typedef struct {
    int action;           // requested actions (ACT_*)
    time_t tm_duration;   // time-based retention in seconds; -2 when not given
    time_t tm_epoch;      // start of time-based retention; 0 = now to the retention services
    time_t ev_duration;   // event-based retention in seconds; -1 when not given
    time_t ev_epoch;      // kept with the entry; no action uses it
    char holdname[INTAKE_HOLDNAME_MAX + 1];
    char classname[INTAKE_CLASSNAME_MAX + 1];
} entryopts_t;

typedef struct {
    int FILE_flag;   // the FILE form
    int OPTS_flag;   // the LIST form (options from the rule's OPTS clause)
    int OPTS_opts;   // run-wide options seen (OPT_*)
    int SHOW_flag;   // the words of a list record's SHOW text
    entryopts_t SHOW_opts;
    char filelist[INTAKE_FILELIST_MAX + 1];
    char filename[INTAKE_PATH_MAX + 1];
} cmdargs_t;

typedef struct {
    uint64_t inode_num;   // from the record; replaced by the actual one during eligibility
    int gen_num;          // likewise; an unsigned 32-bit generation kept bit for bit
    char opts_str[INTAKE_OPTS_STR_MAX + 1];
    char path[INTAKE_PATH_MAX + 1];
    entryopts_t opts;
} entry_t;

// ---- Program-wide settings (intake_args.cpp) ------------------------------------------------------------

extern char g_coll_mount[4096];
extern int g_implicit_commit;     // commit documents not yet committed
extern int g_commit_timeout;      // seconds a document must rest unchanged before autocommit takes it
extern int g_reapply_policy;      // re-apply policy to documents already retained
extern int g_runmode;             // 0 list, 1 scan
extern int g_commitandretainonly; // protect run: commit and retain only
extern int g_trace_level;         // 0 to 3
extern int g_log_level;           // 0 to 3
extern char g_nodeoriginationid[1024];
extern char *progname;
// Set when a SHOW text held a usage error: that record was skipped and the run ends with status 255.
extern int g_show_usage_error;

// Parses argc/argv into argsP: the command line (TEST, LIST, FILE) or, with "SHOW" in the program-name
// position, a list record's SHOW text. Result 0; -1 for a retention duration that is not a number, and, in
// a SHOW text, for every other error (reported, the record to be skipped; usage errors also set
// g_show_usage_error). Other errors of the command line end the process with the usage text.
int scan_parameters(int argc, char **argv, cmdargs_t *argsP);
[[noreturn]] void usage(const char *prog);
void copy_optargs(entry_t *file_entry, const entryopts_t *opts);

// ---- Policy list reader (intake_filelist.cpp) -----------------------------------------------------------

#define INTAKE_READ_CHUNK 8192
#define INTAKE_RECORD_MAX 4096 // bytes of a record before its newline

typedef int (*chunk_processor_t)(char **start, int64_t *length);
int read_file(const char *path, chunk_processor_t process);
int process_filelist_chunk(char **start, int64_t *length);
int create_entry(entry_t *entry, char *record);

// ---- Per-document work (intake_ingest.cpp) --------------------------------------------------------------

int manage_file_entry(entry_t *entry);
int manage_file_ingestion(entry_t *entry);
int manage_retention(entry_t *entry);
int check_eligible_candidate(entry_t *entry, int *eligible);
int get_gen_num(const char *fnameP, uint32_t startinode, uint32_t endinode, uint32_t *gen_ptr);
// The clock of the eligibility test; time(NULL) unless a test sets another.
extern time_t (*intake_clock)(void);

// ---- Premigration and index lists (intake_lists.cpp) ----------------------------------------------------

extern FILE *g_hsmlist_fp;
extern FILE *g_extensiblelist_fp;
extern char *g_hsmlist_path;
extern char *g_extensiblelist_path;

int init_premigrate_list(const char *coll_mnt, const char *filelist_name, const char *nodeid);
int init_extensible_list(const char *coll_mnt, const char *filelist_name, const char *nodeid);
int add_premigrate_candidate(const char *path);
int add_extensible_candidate(const char *path, uint64_t inode_num, int gen_num);
int is_premigrated(const char *path, int *migrated);
void close_premigrate_list(void);
void close_extensible_list(void);
int premigrate_list(void);
int process_extensible_list(const char *coll_mnt);
void remove_premigrate_list(void);
void remove_extensible_list(void);

// ---- Test actions and queries (intake_actions.cpp) ------------------------------------------------------

int manage_test_entry(entry_t *file_entry);
int manage_queries(entry_t *file_entry);

#endif
