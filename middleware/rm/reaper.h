// The document expirer `reaper`: deletes the documents of an expiry list of one collection and records
// each deletion, and each failed one, as an audit event; one run per collection in the cluster.
//
// The pieces of the run live in separate files: the list reader and unescaping (reaper_list.cpp), the
// deletion beneath the collection mount (reaper_delete.cpp), the expirer role and its hand-over
// (reaper_role.cpp), logging set-up (reaper_logs.cpp), the run itself (reaper_main.cpp) and the program's
// entry (reaper.cpp).
// Single-threaded: the role's descriptor is process state.
#ifndef REAPER_H
#define REAPER_H

#include <cstddef>
#include <cstdio>

// Longest document path of the list, in bytes before the newline.
#define REAPER_MAX_PATH 4095

// What reading one line of the expiry list gave.
enum expiry_line_status {
    EXPIRY_LINE_OK,         // a path of at most REAPER_MAX_PATH bytes, ended by a newline
    EXPIRY_LINE_EOF,        // end of the list
    EXPIRY_LINE_ERROR,      // a read error before the end of the list
    EXPIRY_LINE_TOO_LONG,   // a line longer than REAPER_MAX_PATH bytes, skipped whole up to its newline
    EXPIRY_LINE_NO_NEWLINE, // the last line without its newline, or a line holding a NUL byte
};

// Reads the next line of list into path (REAPER_MAX_PATH + 1 bytes) without its newline, NUL-terminated.
expiry_line_status read_expiry_line(FILE *list, char *path);

// Undoes the list's escapes in place: "\\" becomes one backslash, "\n" a newline; a backslash before
// any other character stays with it (traced), and a backslash that ends the string stays.
void unescape(char *string);

// Deletes the document path, which must lie beneath the collection mount, and records its audit event.
// Returns 0 when the document is gone (a missing document included: no event), -1 when it could not be
// deleted (event FAILED). *event_lost is set to 1 when the event could not be recorded (message 2657).
int delete_expired_file(const char *mount, const char *path, int *event_lost);

// The collection's expirer role, held as the write lock of "<mount>/locks/document_expirer", a file of the
// program's own user (0600, in a directory 0700 of that user).
// supercede_processes takes it at start, waiting for a running expirer to offer it: 0, or -1 when the role
// cannot be established. offer_to_be_superceded lets a waiting newer run take it: 1 when one did, 0 when
// not, -1 on error.
int supercede_processes(const char *colmount);
int offer_to_be_superceded(const char *colmount);

// The whole run of "reaper collection-mount list-file", as the program's main runs it: its exit status.
// The program defines b_is_normal_ingestion (0: the expirer never ingests).
int reaper_main(int argc, char *argv[]);

// The pause between two looks at the storage manager's state while it is not operational: sleep(3)
// unless set. Tests set a clock of their own so that the pause passes without being waited for; NULL
// restores sleep(3).
typedef void (*reaper_pause_fn)(unsigned int seconds);
void set_reaper_pause(reaper_pause_fn pause);

// The storage manager's state from controlscript's verb "getoperationalstate": its exit status, 0 meaning
// not operational.
int process_operational(const char *mountpoint, const char *controlscript);

// Sets up the message and trace logs of the run in the log tree of col_mnt and nodeid, at the collection's
// levels. Returns 0, or -1 (on standard error) when a log path cannot be formed; the run goes on.
int initLogs(const char *app_name, const char *col_mnt, const char *nodeid);

#endif
