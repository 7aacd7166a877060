// One event of a raw audit log, gathered from its records, and the filters that decide which of the event
// log manager's outputs it goes to.
//
// A raw log holds kernel events (a SYSCALL record with CWD and PATH records, the PATH record carrying the
// document id of the file in the field xattr_info) and user messages (a USER record sent by the middleware:
// an audit event, or a re-queued change event). update_rlog_entry gathers every record of one event into a
// qdo_rlog_entry; is_auditloggable, is_changeloggable and is_deleteloggable decide whether it goes to the
// collection audit log, the change file and the deletions file.
//
// Not thread-safe per entry; the functions keep no state of their own.
#ifndef RLOG_ENTRY_H
#define RLOG_ENTRY_H

#include <auparse.h>

#include <cstdint>

// The value of a document's attribute "archive.INdocid", in host byte order.
struct docid_struct_v1 {
    uint32_t version; // 1
    unsigned char docid[16];
    uint32_t coreid;
};
static_assert(sizeof(docid_struct_v1) == 24, "the attribute's 24 bytes");

#define DOCID_STRUCT_VERSION_1 1

// One event; zeroed before its first record. Every string is an owned copy, freed by
// free_rlog_entry_members.
struct qdo_rlog_entry {
    int pid;
    uint32_t gid, egid, sgid, fsgid;
    uint32_t uid, euid, suid, fsuid;
    uint64_t a0, a1, a2, a3;
    char *mode; // "0100644"
    char *tty, *comm, *exe, *cwd; // as the record prints them (exe keeps its quotes or hex form)
    char *syscall; // readable: "open", "unlink", ...
    char *success; // "yes" or "no"
    char *exit;    // "-2"
    uint64_t dev;  // major * 256 + (minor & 0xff)
    uint64_t ino;
    uint32_t gen; // 0 for kernel events; from the message for a re-queued event
    uint32_t coreid;
    unsigned char docid[16];
    int orig_fname_len;
    char *orig_fname; // a rename's name before the rename
    int fname_len;
    char *fname;
    char *user_msg;   // the whole text of a USER record
    char *timestamp;  // UTC "%04u-%02u-%02u %02u:%02u:%02u"
    char *_timestamp; // seconds since the epoch, "%lu"
    int names_seen;   // "name" fields of the event so far
};

// Adds the fields of the parser's current record to entry. Returns 0, or -1 after message 7024 when the
// event has no time stamp. The parser must be in raw escape mode, so names keep their real bytes.
int update_rlog_entry(qdo_rlog_entry *entry, auparse_state_t *au);

// Frees every string member that is set.
void free_rlog_entry_members(qdo_rlog_entry entry);

// The filters. data_dir is the collection's data directory, NULL when there is none (every name passes).
// is_auditloggable: a name (either name of a rename) beginning with data_dir, or a system-time call
// without a name. is_changeloggable: a successful event on a document below data_dir that commits it:
// a chmod taking away the owner-write bit (explicit commit, *b_wasexplicitlycommitted = 1) or, when
// implicitness is 1, an open, openat, creat or rename. is_deleteloggable: an unlink or a rename whose
// (old) name lies below data_dir, save the health-check file. Each returns 1 or 0.
int is_auditloggable(const qdo_rlog_entry *entry, const char *data_dir);
int is_changeloggable(const qdo_rlog_entry *entry, const char *data_dir, unsigned int implicitness,
                      unsigned int timeout, unsigned int *b_wasexplicitlycommitted);
int is_deleteloggable(const qdo_rlog_entry *entry, const char *data_dir);

// 1 when the entry's syscall is one of rename, renameat, renameat2 / chmod, fchmod, fchmodat /
// settimeofday, clock_settime, adjtimex; else 0.
int is_rename_syscall(const qdo_rlog_entry *entry);
int is_chmod_syscall(const qdo_rlog_entry *entry);
int is_system_time_syscall(const qdo_rlog_entry *entry);

// 1 when name lies below data_dir: it begins with data_dir and a "/" and has no ".." component. A
// NULL data_dir holds every name.
int is_below_data_dir(const char *name, const char *data_dir);

// Decodes src_len hexadecimal digits (pairs, either case) of src into src_len / 2 bytes of dst. Returns 0,
// or -1 at the first character that is not a hexadecimal digit (the bytes before it written).
int convert_untrusted_string(unsigned char *dst, const char *src, int src_len);

#endif
