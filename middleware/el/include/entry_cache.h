// The write caches of the event log manager's three outputs and the writers that fill them.
//
// All output of a run passes through three static 4 MiB caches, one per output, and reaches its file in
// blocks: when an entry does not fit, and once at the end of the run. A flush of the audit-log cache holds
// the audit log's whole-file write lock, so the lines of runs on different nodes never interleave within a
// flush; the change and deletions files are private to the run and written without a lock. A cache holds
// whole entries only.
//
// Failures are sticky: once a write into an output fails (message 7043), nothing more is written into it,
// and the audit log is written only while the change and deletions files have been written without
// failure, so a run that must be repeated never leaves audit lines it will write again.
//
// Single-threaded: the caches belong to the process.
#ifndef ENTRY_CACHE_H
#define ENTRY_CACHE_H

#include "rlog_entry.h"

#define ENTRY_CACHE_SIZE 4194304

struct entry_cache {
    const char *name;      // "alog", "clog" or "dlog", for traces
    int b_acquire_lock;    // flushes hold the file's write lock (the audit log)
    int full_msg;          // message when an entry does not fit after a flush
    const char *full_text;
    int fd;                // the output the writers last appended for; -1 before
    int consumed;          // bytes held, from data
    int remaining;         // free bytes; consumed + remaining = ENTRY_CACHE_SIZE
    int failed;            // a write failed or an entry was dropped: nothing more is written
    char data[ENTRY_CACHE_SIZE];
};

extern entry_cache alog_entry_cache; // the collection audit log
extern entry_cache clog_entry_cache; // the change file
extern entry_cache dlog_entry_cache; // the deletions file

// Writes num_bytes_total bytes from cache to fd, holding fd's whole-file write lock when b_acquire_lock is
// set, retrying on EINTR. *num_bytes_flushed receives the bytes written. 0 when all were written, else -1
// after message 7043.
int flush_entry_cache(int fd, int b_acquire_lock, char *cache, int num_bytes_total, int *num_bytes_flushed);

// Flushes what cache holds into its output; the bytes written leave the cache, an unwritten tail moves
// to its start. The audit log's cache is flushed only after the change and deletions caches, and not at
// all once one of them failed. 0, or -1 (traced) when anything stays unwritten.
int entry_cache_flush(entry_cache *cache);

// Empties the three caches and forgets their outputs and failures (a new run in the same process).
void entry_caches_reset(void);

// The writers: each forms its entry from the event and appends it to its cache, flushing first when it
// does not fit. -1 when the entry cannot be formed or is dropped (messages 7026, 7025, 7044).
// A kernel event's audit-log line; a user message's "EXTERNAL EVENT" line; a change-file entry
// "%08llx:%08lx:%d!%s" followed by a NUL; a deletions-file line "%d!%s\t%08x%08x%08x%08x\t%u\n".
int generate_alog_entry_from_las_entry(qdo_rlog_entry *entry, int alog_fd);
int generate_alog_entry_from_externalaudit_entry(qdo_rlog_entry *entry, int alog_fd);
int generate_clog_entry_from_rlog_entry(qdo_rlog_entry *entry, int clog_fd);
int generate_dlog_entry_from_las_entry(qdo_rlog_entry *entry, int dlog_fd);

// Replaces every occurrence of replacee_str in *oldstr, left to right without overlap, by replacer_str;
// *oldstr is freed and replaced by a new owned string. -1 (nothing changed) when either text holds a byte
// of 0x80 or above, or the new string cannot be allocated. replacee_str is never empty.
int utf8_single_byte_character_string_replace(char **oldstr, const char *replacee_str, const char *replacer_str);

// Escapes an untrusted text for a line of the audit log or a re-queue message: "\" as "\\", a double
// quote as "\"", bytes below 0x20 and 0x7f as "\x" and two lowercase hex digits. *text is replaced by a
// new owned string; -1 (nothing changed) when it cannot be allocated.
int escape_untrusted_text(char **text);

#endif
