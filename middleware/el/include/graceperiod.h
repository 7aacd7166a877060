// The commit grace period of implicit-commit collections, and re-queued change events.
//
// A change event whose file changed too recently to count as committed is re-queued when the file's grace
// period ends before the collection's next policy scan: a user message naming the file
// ("%08lx:%08x:%lu!%s timeout not expired", the name escaped as in the audit log) is written into the
// live raw log, and a later run reads it back and tests the file again. Stateless apart from the
// recognition pattern, compiled once per process; single-threaded.
#ifndef GRACEPERIOD_H
#define GRACEPERIOD_H

#include "rlog_entry.h"

#include <cstdint>
#include <ctime>
#include <set>
#include <string>

// The scan interval when the collection has none.
#define NO_SCAN_INTERVAL 4294967295U

// 1 when the file's age (now - file_ctime, as an unsigned 32-bit number) is at least graceperiod seconds.
int is_past_graceperiod(const char *filename, time_t file_ctime, unsigned int graceperiod);

// 1 when the file's grace period ends before the next scan (scanepoch_hrs hours at most); 0 without a scan
// interval. For a file not past its grace period.
int will_timeout_before_next_scan(const char *filename, time_t file_ctime, unsigned int scanepoch_hrs,
                                  unsigned int graceperiod);

// The change time and inode number of the regular file filename, without following a symbolic link.
// 0, or -1 (traced) when its status cannot be read or it is no regular file.
int get_file_ctime_and_inode(const char *filename, time_t *ctime, uint64_t *inode);

// The re-queue message's text for filename and inode_num, an owned string; NULL (traced) when it cannot be
// formed.
char *requeue_message(const char *filename, uint64_t inode_num);

// The texts of the re-queue messages that the raw log raw_log holds (the USER records whose text ends with
// " timeout not expired"). A run that goes on after a crash sends none of them again.
std::set<std::string> requeue_messages_in(const char *raw_log);

// Writes the re-queue message for filename and inode_num into the live raw log rawlog_name. 0, or -1 when
// the event is lost (traced).
int add_to_rawlog(const char *filename, uint64_t inode_num, const char *rawlog_name);

// Reads a re-queue message from the USER record in entry->user_msg into ino, gen, fname_len and fname.
// 0 for a re-queued event; -1 for any other record, and for a message whose name does not decode to exactly
// its stated length or does not lie below data_dir (the driver then writes it as an external event).
int update_rlog_entry_from_graceperiod_entry(qdo_rlog_entry *entry, int clog_fd, const char *data_dir);

#endif
