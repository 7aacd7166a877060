// audit_log_user_message: one USER record per call, appended with one write to the raw log that the
// call names, under the raw log's lock (raw_log.h). The serial continues from the last record of the
// live log, or from the serial the logs rotated away ended with when the live log has none yet, so
// serials stay unique and increasing within a raw log across processes and rotations.
//
// Fault injection: with VEMK_AUDIT_FAIL_RECORD=N, the Nth call of this process fails with EIO and
// writes nothing.
#include <sys/fsuid.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "raw_log.h"
#include "user_record.h"
#include "vemk_audit.h"

namespace vemk_audit {
namespace {

// Longest header of a record: "type=USER msg=audit(SEC.MSEC:SERIAL): pid=... ses=... msg='" and the
// closing quote and line end.
constexpr size_t kMaxHeaderLength = 160;

std::atomic<unsigned long> g_calls{0};

bool injected_failure(unsigned long call) {
  const char *nth = std::getenv("VEMK_AUDIT_FAIL_RECORD");
  if (nth == nullptr || *nth == '\0') return false;
  char *end = nullptr;
  unsigned long n = std::strtoul(nth, &end, 10);
  return *end == '\0' && n == call;
}

// The raw log belongs to the audit subsystem, not to the client a thread may be serving under the
// client's file-system identity; records are written as the process itself.
class ProcessFsIdentity {
 public:
  ProcessFsIdentity()
      : euid_(::geteuid()), egid_(::getegid()), uid_(::setfsuid(euid_)), gid_(::setfsgid(egid_)) {}
  // Most threads write as the process already; only a changed identity is given back.
  ~ProcessFsIdentity() {
    int saved = errno;  // keeps the caller's failure reason
    if (gid_ != static_cast<int>(egid_)) ::setfsgid(gid_);
    if (uid_ != static_cast<int>(euid_)) ::setfsuid(uid_);
    errno = saved;
  }
  ProcessFsIdentity(const ProcessFsIdentity &) = delete;
  ProcessFsIdentity &operator=(const ProcessFsIdentity &) = delete;

 private:
  uid_t euid_;
  gid_t egid_;
  int uid_;
  int gid_;
};

unsigned long next_serial(const LockedRawLog &log, const std::string &path) {
  unsigned long last = log.last_record_serial();
  return (last != 0 ? last : serial_before(path)) + 1;
}

int log_user_message(const char *message, const char *hostname, const char *addr, const char *tty,
                     const char *rawlog_path, int result) {
  std::string text = user_record_text(message, current_executable(), hostname, addr, tty, result);
  if (text.size() > kMaxRecordLength - kMaxHeaderLength) {
    errno = EMSGSIZE;
    return -1;
  }
  ProcessFsIdentity as_process;
  LockedRawLog log;
  if (log.open(rawlog_path) == -1) return -1;
  // The time stamp is taken under the lock, so times never go backwards within the log.
  unsigned long serial = next_serial(log, rawlog_path);
  std::string record = format_user_record(current_header(serial), text);
  std::string bytes = log.size() == 0 ? kStartMarker + record : record;
  if (log.append(bytes, serial) == -1) return -1;
  return static_cast<int>(record.size());
}

}  // namespace
}  // namespace vemk_audit

extern "C" int vemk_audit_log_user_message(int audit_fd, int type, const char *message, const char *hostname,
                                           const char *addr, const char *tty, const char *rawlog_path,
                                           int result) {
  unsigned long call = ++vemk_audit::g_calls;
  if (audit_fd < 0 || ::fcntl(audit_fd, F_GETFD) == -1) {
    errno = EBADF;
    return -1;
  }
  if (type != AUDIT_USER || message == nullptr || rawlog_path == nullptr || *rawlog_path == '\0') {
    errno = EINVAL;
    return -1;
  }
  if (vemk_audit::injected_failure(call)) {
    errno = EIO;
    return -1;
  }
  try {
    return vemk_audit::log_user_message(message, hostname, addr, tty, rawlog_path, result);
  } catch (...) {  // no exception may cross into the C callers
    errno = ENOMEM;
    return -1;
  }
}
