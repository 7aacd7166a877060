// The text of one USER record as the audit subsystem writes it into a raw log:
//
//   type=USER msg=audit(SEC.MSEC:SERIAL): pid=P uid=U auid=A ses=S msg='TEXT: exe="EXE" hostname=? addr=? terminal=? res=success'
//
// followed by a line end. The audit-parsing library reads it back as one event of one record.
#ifndef VEMK_PLATFORM_AUDIT_USER_RECORD_H
#define VEMK_PLATFORM_AUDIT_USER_RECORD_H

#include <string>

namespace vemk_audit {

// What the audit subsystem adds around the caller's text: time stamp, serial and the sender's identity.
struct RecordHeader {
  long long sec = 0;
  unsigned msec = 0;
  unsigned long serial = 0;
  long pid = 0;
  unsigned uid = 0;
  unsigned auid = 0;  // login user id; 4294967295 when unset
  unsigned ses = 0;   // login session id; 4294967295 when unset
};

// The header of the calling process with the given serial, stamped with the current time.
RecordHeader current_header(unsigned long serial);

// The executable of the calling process as the kernel names it; empty when it cannot be read.
std::string current_executable();

// What stands between the quotes of the record's msg='...': the caller's `message`, then the sender's
// executable `exe`, `hostname`, `addr`, `tty` (NULL or empty: "?") and the result. A line end inside
// the caller's texts would split the record, so each one is written as a blank.
std::string user_record_text(const char *message, const std::string &exe, const char *hostname, const char *addr,
                             const char *tty, int result);

// The whole record line, line end included.
std::string format_user_record(const RecordHeader &header, const std::string &text);

}  // namespace vemk_audit

#endif  // VEMK_PLATFORM_AUDIT_USER_RECORD_H
