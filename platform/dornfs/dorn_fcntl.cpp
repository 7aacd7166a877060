// dorn_fcntl.cpp - libdorn's per-file control call: hands the request to dornfs as one ioctl.
#include <errno.h>
#include <stddef.h>
#include <sys/ioctl.h>

#include "dorn.h"
#include "dorn_wire.h"
#include "fault.h"

static_assert(sizeof(dornFcntlHeader_t) == 16);
static_assert(sizeof(dornSetImmutable_t) == DORN_FCNTL_RECORD_LENGTH);
static_assert(sizeof(dornGetImmutable_t) == DORN_FCNTL_RECORD_LENGTH);
static_assert(sizeof(dornSetExpTime_t) == DORN_FCNTL_RECORD_LENGTH);
static_assert(sizeof(dornGetExpTime_t) == DORN_FCNTL_RECORD_LENGTH);
static_assert(sizeof(dornGetAppendOnly_t) == DORN_FCNTL_RECORD_LENGTH);
static_assert(offsetof(dornSetExpTime_t, expTime) == 8);
static_assert(offsetof(dornSetExpTime_t, errReasonCode) == 16);

int dorn_fcntl(int fd, void *request) {
  if (request == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (int injected = dorn_fault_fcntl_call()) {
    errno = injected;
    return -1;
  }
  // Every request is idempotent, so an interrupted one is simply sent again.
  int rc;
  do {
    rc = ioctl(fd, DORN_IOC_FCNTL, request);
  } while (rc == -1 && errno == EINTR);
  return rc == -1 ? -1 : 0;
}
