// Protection of the collection audit log: it may only grow at its end, and it may not be deleted before
// the collection's audit-log retention ("collection/auditLogRetentionDays", days) has passed since the
// latest run. Before a run appends anything, the cluster file system must keep the file append-only and
// its expiration time must reach at least that far; otherwise nothing is appended. A new audit log is
// preceded by the premigration of the audit logs already in the collection's audit directory.
//
// The caller holds the audit log's whole-file write lock around the two protection steps, so runs on
// several nodes establish the protection one after the other. Stateless.
#ifndef ALOG_PROTECTION_H
#define ALOG_PROTECTION_H

// Result of verify_and_set_auditlog_retention when the retention gives no valid expiration time.
#define ALOG_RETENTION_TOO_LARGE (-34)

// 0 when the audit log is, or has been made, append-only; -1 otherwise (a non-empty log that is not).
int verify_and_set_immutable_appendable(int fd);

// Moves the audit log's expiration time to now + the collection's retention unless it is already later.
// 0; -1 when a request fails or the retention cannot be read (message 7039); ALOG_RETENTION_TOO_LARGE
// after message 7038.
int verify_and_set_auditlog_retention(int fd, const char *collection_mount);

// The collection's audit-log retention in days into *duration; 0 when the whole answer is a decimal
// number, else -1.
int get_auditlog_retention(const char *collection_mount, long *duration);

// Runs "/usr/bin/hqvmigrate -Premigrate -Recursive <mount>/audit/"; its result is only traced.
void premigrate_audit_logs(const char *collection_mount);

#endif
