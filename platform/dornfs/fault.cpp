// fault.cpp - fault injection of libdorn (see fault.h for the environment variables).
#include "fault.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

namespace {

struct FcntlFaults {
  long fail_at = 0;
  int fail_errno = EIO;
  long exit_at = 0;
};

// A positive decimal number, or 0 when the variable is unset or not one.
long env_count(const char *name) {
  const char *text = getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char *end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0) return 0;
  return value;
}

FcntlFaults read_faults() {
  FcntlFaults f;
  f.fail_at = env_count("DORN_FAULT_FCNTL_FAIL_AT");
  f.exit_at = env_count("DORN_FAULT_FCNTL_EXIT_AT");
  if (long e = env_count("DORN_FAULT_FCNTL_ERRNO")) f.fail_errno = static_cast<int>(e);
  return f;
}

std::atomic<long> g_fcntl_calls{0};

}  // namespace

int dorn_fault_fcntl_call(void) {
  static const FcntlFaults faults = read_faults();
  long n = ++g_fcntl_calls;
  if (n == faults.exit_at) _exit(DORN_FAULT_EXIT_STATUS);
  if (n == faults.fail_at) return faults.fail_errno;
  return 0;
}
