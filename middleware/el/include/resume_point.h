// Where the conversion of a raw log stands, kept in a resume file beside the log, so that a run after a crash
// goes on exactly where the outputs stand: no event is written twice and none is skipped.
//
// The outputs are written in checkpoints, each at an event boundary (entry_cache.h): the change file and the
// deletions file first; then, holding the audit log's lock, the resume file is replaced by rename with the
// checkpoint (the events done, the lengths of the change and deletions files, where the audit log ends and
// the block of audit lines about to be appended there); then the block is appended. A crash before the
// rename leaves the previous checkpoint, to whose lengths the next run cuts the change and deletions files
// back; a crash after it leaves a block that the next run completes from the resume file (settle), in the
// audit log the block went to even when that run is given another one: what of the block the audit log
// already holds is not written again.
//
// Single-threaded: one conversion per process.
#ifndef RESUME_POINT_H
#define RESUME_POINT_H

#include <string>
#include <sys/types.h>

struct resume_point {
    unsigned long long events = 0; // events of the log, from its start, whose entries are in the outputs
    unsigned long serial = 0;      // serial and seconds of the last of them (0 and 0 when there is none)
    long long sec = 0;
    int complete = 0;              // the events are the whole log
    dev_t alog_dev = 0;            // the audit log the block went to
    ino_t alog_ino = 0;
    std::string alog_path;         // and its name, which a later run may not be given again
    long long alog_at = 0;         // the audit log's length before the block
    long long clog_len = 0;        // the change file's length after the checkpoint
    long long dlog_len = 0;        // the deletions file's length after the checkpoint
    std::string block;             // read: the audit lines of the checkpoint; empty once they are known written
};

// The resume file of log: log followed by ".resume".
std::string resume_point_file(const char *log);

// Reads the resume file of log into *point. 1 when there is one, 0 when there is none, -1 when it cannot be
// read or is not a resume file as resume_point_write leaves them (traced; *problem, when given, receives what
// is wrong with it, for the operator).
int resume_point_read(const char *log, resume_point *point, std::string *problem = nullptr);

// Replaces the resume file of log with point and the block of block_len bytes (point.block is not used), by
// writing a new file and renaming it over the old one: while it is written, the file system holds both.
// 0, or -1 with errno telling why (traced).
int resume_point_write(const char *log, const resume_point &point, const char *block, size_t block_len);

// Removes the resume file of log; a missing one is fine. 0, or -1 when it stays (traced).
int resume_point_remove(const char *log);

// 1 when log's resume file records the whole log converted and its last block written.
int resume_point_finished(const char *log);

// Completes point's block in the audit log alog_fd, whose lock the caller holds: the part of the block that
// the audit log holds where it was appended is kept, the rest is appended. When another run appended after a
// block cut short, the cut line is written again whole after it. 0, or -1 when a read or write fails (traced).
int resume_point_settle(int alog_fd, const resume_point &point);

#endif
