// The conversion driver of the event log manager: one rotated raw audit log into the collection audit log,
// the change file and the deletions file.
//
// It reads the collection's commit settings, opens the three outputs (the audit log protected against
// change first), has the sibling sanitiser clean the rotated log, reads the log event by event with the
// audit-parsing library and hands each event to the filters and writers. The outputs are written in
// checkpoints recorded in a resume file beside the log; a run after one that crashed or failed goes on from
// the last checkpoint, so every event reaches the outputs once. Called once per process; single-threaded.
#ifndef CONVERT_LOGFILE_H
#define CONVERT_LOGFILE_H

// Converts logfile. dlog_path, col_mnt and outfile may be NULL; alog_path is cut at its last "/" for a
// moment and restored. debug has no effect. rotation_lock_fd, when not -1, is the held rotation lock of the
// log (trailmaker.h): the sanitiser inherits it, so that a sanitiser left running by a killed run keeps the
// next run from reading the log it rewrites. Returns 0 when the whole log was converted and every output
// written, -1 otherwise (the reason has been logged).
int convert_auditd_logfile(const char *logfile, const char *clog_path, const char *dlog_path, char *alog_path,
                           const char *col_mnt, const char *uniquenodeid, const char *outfile, int debug,
                           int rotation_lock_fd);

// The collection's commit settings: "collection/implcommit" ("true" 1, "false" 0) into *implicitness and
// "collection/timeout" (minutes, at most 71582788) as seconds into *timeout. 0, or -1 when either cannot
// be read or used.
int get_collection_implicitness(const char *collection_mount, unsigned int *implicitness, unsigned int *timeout);

// "collection/scanepoch_hrs" (hours; -1 means none) into *scanepoch_hrs. 0, or -1 when it is no number.
int get_collection_scanepoch_hrs(const char *collection_mount, unsigned int *scanepoch_hrs);

#endif
