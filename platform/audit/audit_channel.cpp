// The channel to the audit subsystem. Records travel into the raw log named by each call, so the
// channel carries no traffic; it is a descriptor the caller owns between audit_open and audit_close,
// as with the platform's library.
//
// Fault injection: with VEMK_AUDIT_FAIL_OPEN set to a non-empty value, audit_open fails with
// ECONNREFUSED, as when the audit subsystem cannot be reached.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "vemk_audit.h"

extern "C" int vemk_audit_open(void) {
  const char *fail = std::getenv("VEMK_AUDIT_FAIL_OPEN");
  if (fail != nullptr && *fail != '\0') {
    errno = ECONNREFUSED;
    return -1;
  }
  return ::eventfd(0, EFD_CLOEXEC);
}

extern "C" void vemk_audit_close(int fd) {
  if (fd >= 0) ::close(fd);
}
