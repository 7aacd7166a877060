/*
 * The audit library as the middleware calls it: open a channel, send one user message into a named raw
 * audit log, close the channel, and name a record type.
 *
 * This is the only header through which the middleware reaches the audit library. The platform's
 * library extends the published call with a seventh argument, the raw log to write, so its
 * audit_log_user_message takes eight arguments where the published one takes seven. To keep the two
 * apart at compile and link time the functions are defined under the prefix vemk_ and the names that
 * the middleware uses are mapped onto them below; the middleware therefore never includes the
 * published libaudit.h, and programs that also link the audit-parsing library (which brings the
 * published library along) see no clash of symbols.
 *
 * Results follow the published conventions: audit_open gives a descriptor or a negative value;
 * audit_log_user_message gives a value above 0 on success and a value of 0 or less, with errno set,
 * on failure. All calls are safe to use from several threads and processes at once.
 */
#ifndef VEMK_AUDIT_H
#define VEMK_AUDIT_H

#include <linux/audit.h> /* AUDIT_USER: the record type of a user message (1005) */

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a channel to the audit subsystem; -1 with errno on failure. */
int vemk_audit_open(void);

/* Closes a channel that vemk_audit_open returned; a negative descriptor is ignored. */
void vemk_audit_close(int fd);

/* The name of an audit record type ("USER" for AUDIT_USER), or NULL for an unknown type. */
const char *vemk_audit_msg_type_to_name(int msg_type);

/*
 * Appends one USER record holding `message` to the raw log `rawlog_path` (created with its start
 * marker line when missing). `hostname`, `addr` and `tty` may be NULL ("?" in the record); `result`
 * non-zero records "res=success", zero "res=failed". Only AUDIT_USER is accepted as `type`.
 */
int vemk_audit_log_user_message(int audit_fd, int type, const char *message, const char *hostname,
                                const char *addr, const char *tty, const char *rawlog_path, int result);

#ifdef __cplusplus
}
#endif

#define audit_open vemk_audit_open
#define audit_close vemk_audit_close
#define audit_msg_type_to_name vemk_audit_msg_type_to_name
#define audit_log_user_message vemk_audit_log_user_message

#endif /* VEMK_AUDIT_H */
