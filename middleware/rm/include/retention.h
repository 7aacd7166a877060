// The retention services: commit, time-based and event-based retention, trigger events, holds, service
// classes, checksums and ingestion marks of documents in a collection, and the getters of that state.
//
// A document's retention state lives in the cluster file system's per-file state (retention_int.h) and in
// its "archive.RM" attributes (retention_int_xattr.h). Every change is bracketed by audit events (ATTEMPT,
// then CONFIRM or FAILED) in the collection's raw audit log; changes of one document are serialised across
// processes and threads by its surrogate lock (rm_locking.h); changes that move the expiration time or the
// indefinite-retention flag together with the attributes explaining them leave the marker
// "archive.RMindefatomic" until they finish, and a later locked operation repairs what an interrupted one
// left. Documents are regular files: a symbolic link at the document itself is not followed.
//
// Every operation takes the collection mount (for events and the lock) and the document path where shown,
// returns 0 for success and -1 for failure, and reports failures as numbered messages. Getters of optional
// state return 1 for "not set". Safe to call from several threads.
#ifndef RETENTION_H
#define RETENTION_H

#include <time.h>

// Set by the document manager for a normal ingestion: while non-zero, expiration times and event-based
// durations are never shortened, a document keeps an existing service class and no re-index request is
// made. 0 in every other program. Defined by each program that links the retention services.
extern int b_is_normal_ingestion;

// The largest time: the expiration of a document kept forever.
#define RM_TIME_MAX ((time_t)9223372036854775807LL)

// ---- Commit and time-based retention ---------------------------------------------------------------

// Makes the document immutable (and not writable); 0 also when it already was, then without events.
int commit(const char *mount, const char *path);
// *is_immutable = the document's immutable flag.
int isCommitted(const char *path, int *is_immutable);
// *exp = the expiration time kept by the file system.
int getMinimumRetention(const char *path, time_t *exp);
// Time-based retention of duration seconds (-1 forever) from epoch (0 now; a stored start wins).
// An earlier expiration is skipped during normal ingestion and refused by the file system otherwise
// (message 2607, result 0). The NoLock form is for a caller holding the document's surrogate lock.
int setTimeBasedRetention(const char *mount, const char *path, time_t duration, time_t epoch);
int setTimeBasedRetentionNoLock(const char *mount, const char *path, time_t duration, time_t epoch);

// ---- Recovery of multi-step changes (document open as fd and locked) ---------------------------------

// Sets the marker before a multi-step change, first repairing the document when a marker was left.
int create_and_recover_indef_atomic(const char *path, int fd);
int remove_indef_atomic(const char *path, int fd);
// Runs fixExpiration and fixIndefiniteRetention; -1 when either failed.
int recover(const char *path, int fd);
// Extends the expiration of a triggered event-based retention to trigger time + duration.
int fixExpiration(const char *path, int fd);
// Sets indefinite retention on exactly while the document has holds or an untriggered event retention.
int fixIndefiniteRetention(const char *path, int fd);

// ---- Event-based retention -------------------------------------------------------------------------

// Sets or changes the event-based duration (seconds; below zero forever). Shortening is skipped during
// normal ingestion and refused in a compliant collection (message 2617, result 0); a duration below -1 is
// refused. The NoLock form is for a caller holding the document's surrogate lock.
int setEventRetention(const char *mount, const char *path, time_t duration);
int setEventRetentionNoLock(const char *mount, const char *path, time_t duration);
// Triggers the event: the expiration becomes at least now + duration; indefinite retention ends unless
// holds remain.
int triggerEvent(const char *mount, const char *path);
// *duration and *starttime (trigger time), each -1 when absent.
int getEventRetention(const char *path, time_t *duration, time_t *starttime);

// ---- Holds -----------------------------------------------------------------------------------------

// Places or releases a named hold (names are cut to 120 characters); at most 8 holds per document.
int addHold(const char *mount, const char *path, const char *holdname);
int removeHold(const char *mount, const char *path, const char *holdname);
// Copies the hold names into hold_pool[0 .. *hold_num - 1] (8 buffers of 121 bytes).
int getHolds(const char *path, char **hold_pool, int *hold_num);
// An in-memory pool of hold_num zeroed 121-byte buffers (NULL after message 2650), and its release.
char **alloc_hold_pool(int hold_num, const char *path);
void free_hold_pool(char **hold_pool, int hold_num);

// ---- Service classes -------------------------------------------------------------------------------

// Applies the retention of the collection's service class class_name and records its name.
int setManagementClass(const char *mount, const char *path, char *class_name);
// Records the class name (cut to 252 characters) without applying it; the caller holds the lock.
int setManagementClassName(const char *path, const char *class_name);
// The class name into classname (253 bytes); 1 and the empty text when none is set.
int getManagementClassName(const char *path, char *classname);

// ---- Checksums, ingestion marks and getters (no lock, no audit event) -------------------------------

// The setters act on the document opened beneath mount, as every change does.
int setMd5sum(const char *mount, char *path);
int getMd5sumStatus(char *path, int *md5sum);
int setRetained(const char *mount, char *path);
int getRetainedStatus(char *path, int *retained);
int setReapply(const char *mount, char *path);
int removeReapply(const char *mount, char *path);
int setIngestError(const char *mount, char *path, int status);
// The 32-digit checksum (33 bytes); 1 and the empty text when not set.
int getMd5sum(const char *path, char *md5sum);
// The retained time (20 bytes); 1 and the empty text when not set.
int getRetainTime(const char *path, char *retaintime);
// The ingestion status / the indexer's error number; 1 and 0 when not set.
int getRMingesterror(const char *path, int *RMingesterror);
int getINerror(const char *path, int *INerror);
// Time-based duration and start, each 0 when absent.
int getTimeBasedRetentionXattrs(const char *path, time_t *duration, time_t *epoch);
// Every extended attribute name of the document, newly allocated (the caller frees each and the array);
// NULL and 0 when there are none.
int getXAttrList(const char *path, char ***attrlist, int *resultnum);
// One DEBUG_MID trace line decoding the named "archive.RM" attribute of the open document.
void print_xattr(const char *path, int fd, char *name);

#endif
