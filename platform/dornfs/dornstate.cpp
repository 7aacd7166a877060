// dornstate.cpp - dornstate PATH...: prints the retention state that the cluster file system keeps
// for each file, one line per file:
//   PATH: immutable=0|1 indefinite=0|1 appendonly=0|1 expiration=SECONDS
// A file that cannot be opened or queried is reported on standard error; the exit status is then 1.
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "dorn.h"

namespace {

struct Request {
  dornFcntlHeader_t header;
  union {
    dornGetImmutable_t immutable;
    dornGetExpTime_t expiration;
    dornGetAppendOnly_t appendonly;
  };
};
static_assert(sizeof(Request) == DORN_FCNTL_REQUEST_LENGTH);

int query(int fd, int type, Request *r) {
  memset(r, 0, sizeof *r);
  r->header.totalLength = DORN_FCNTL_REQUEST_LENGTH;
  r->header.fcntlVersion = DORN_FCNTL_VERSION;
  r->immutable.structLen = DORN_FCNTL_RECORD_LENGTH;
  r->immutable.structType = type;
  return dorn_fcntl(fd, r);
}

int show(const char *path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd == -1) {
    fprintf(stderr, "dornstate: %s: %s\n", path, strerror(errno));
    return 1;
  }
  Request imm, exp, app;
  int rc = 0;
  if (query(fd, DORN_REQ_GET_IMMUTABLE, &imm) != 0 || query(fd, DORN_REQ_GET_EXPTIME, &exp) != 0 ||
      query(fd, DORN_REQ_GET_APPENDONLY, &app) != 0) {
    fprintf(stderr, "dornstate: %s: %s\n", path, strerror(errno));
    rc = 1;
  } else {
    printf("%s: immutable=%d indefinite=%d appendonly=%d expiration=%" PRId64 "\n", path, imm.immutable.immutable,
           imm.immutable.indefiniteRetention, app.appendonly.appendOnly, exp.expiration.expTime);
  }
  close(fd);
  return rc;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc < 2) {
    fputs("usage: dornstate PATH...\n", stderr);
    return 1;
  }
  int rc = 0;
  for (int i = 1; i < argc; ++i) rc |= show(argv[i]);
  return rc;
}
