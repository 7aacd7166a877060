// Fuzz target: finding the last record's serial in the tail of a raw log of any content.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "raw_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int fd = ::memfd_create("rawlog", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) vemk_audit::last_serial(fd, static_cast<off_t>(size));
  ::close(fd);
  return 0;
}
