// The write caches of the event log manager's three outputs and the writers that fill them.
//
// All output of a run passes through three static 4 MiB caches, one per output, and reaches its files in
// checkpoints: when an entry does not fit, when a cache has less than a reserve left at the start of an
// event, and once when the whole log is done. A checkpoint writes every cache up to the start of the
// current event, so the outputs always stand at one event boundary: the change and deletions files first,
// without a lock (they are private to the run), then, holding the audit log's whole-file write lock, the
// resume file (resume_point.h) and the audit-log block, so the lines of runs on different nodes never
// interleave within a block. A cache holds whole entries only.
//
// Failures are sticky: once a checkpoint fails (a write fails, message 7043 and 7040 naming the file and the
// reason; the resume file cannot be written, 7041), nothing more is written, and the next run goes on from the
// last checkpoint that succeeded.
//
// Single-threaded: the caches belong to the process.
#ifndef ENTRY_CACHE_H
#define ENTRY_CACHE_H

#include "resume_point.h"
#include "rlog_entry.h"

#define ENTRY_CACHE_SIZE 4194304

struct entry_cache {
    const char *name;      // "alog", "clog" or "dlog", for traces
    int full_msg;          // message when an entry does not fit after a flush
    const char *full_text;
    int fd;                // the output; -1 while none is known
    const char *path;      // its name, for the operator's messages (not owned)
    int consumed;          // bytes held, from data
    int remaining;         // free bytes; consumed + remaining = ENTRY_CACHE_SIZE
    int mark;              // bytes held for the events before the current one
    long long length;      // the output's length once everything before data is written
    char data[ENTRY_CACHE_SIZE];
};

extern entry_cache alog_entry_cache; // the collection audit log
extern entry_cache clog_entry_cache; // the change file
extern entry_cache dlog_entry_cache; // the deletions file

// Writes num_bytes_total bytes from cache to fd, holding fd's whole-file write lock when b_acquire_lock is
// set, retrying on EINTR. *num_bytes_flushed receives the bytes written. 0 when all were written, else -1
// after message 7043, errno as the failed write left it (0 when it wrote nothing without an error).
int flush_entry_cache(int fd, int b_acquire_lock, char *cache, int num_bytes_total, int *num_bytes_flushed);

// Sets an output of the run, its length (the length it was cut back to when the run goes on after a crash) and
// its name, which must outlive the run. fd -1: none.
void entry_cache_attach(entry_cache *cache, int fd, long long length, const char *path);

// Keeps the checkpoints of the run in the resume file of log (NULL: none, as for a piece tested alone),
// counting on from the events that point says are done.
void entry_caches_track(const char *log, const resume_point &point);

// The next event begins: the events before it number events_done, the last of them with serial and sec.
// Takes a checkpoint first when a cache has less than a reserve left. -1 once the checkpoints failed.
int entry_caches_event_start(unsigned long long events_done, unsigned long serial, long long sec);

// Writes what the caches hold for the events before the current one: the change and deletions files, the
// resume file and the audit log. final: the events before the current one are the whole log (the resume file
// then records it, and once the block is written, that nothing is left to complete). Without a resume file
// every entry counts as an event of its own. 0, or -1 (sticky) when a write failed.
int entry_caches_checkpoint(int final);

// 1 once a checkpoint failed.
int entry_caches_failed(void);

// Empties the three caches and forgets their outputs, the resume file and failures (a new run in the same
// process).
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
