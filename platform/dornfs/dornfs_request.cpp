// dornfs_request.cpp - validation and answers of the per-file control call's requests.
#include "dornfs_request.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>

#include "dorn_wire.h"
#include "dornfs_state.h"

namespace {

// Reads a 32-bit field at a byte offset in host byte order; memcpy works at any offset, whatever
// its alignment.
int get32(const unsigned char *buf, int off) {
  int v;
  memcpy(&v, buf + off, sizeof v);
  return v;
}

void put32(unsigned char *buf, int off, int v) { memcpy(buf + off, &v, sizeof v); }

int64_t get64(const unsigned char *buf, int off) {
  int64_t v;
  memcpy(&v, buf + off, sizeof v);
  return v;
}

void put64(unsigned char *buf, int off, int64_t v) { memcpy(buf + off, &v, sizeof v); }

// Records the errno and the offset of the faulty field in the request itself, and returns the
// negative errno for the ioctl. Offset 0 marks a failure not tied to a field: a state read that
// fails with -EIO becomes refuse(buf, EIO, 0), which leaves reason EIO and returns -EIO.
int refuse(unsigned char *buf, int err, int offset) {
  put32(buf, DORN_OFF_ERROR_OFFSET, offset);
  put32(buf, DORN_OFF_REASON, err);
  return -err;
}

// DORN_UNCHANGED keeps the stored value; otherwise only 0 and 1 are accepted.
bool valid_flag_change(int v) { return v == DORN_UNCHANGED || v == 0 || v == 1; }

// An owner may only tighten the retention of an immutable file: turning its indefinite retention off is
// root's alone, so holds placed by root cannot be undone by a direct request of the owner.
int set_immutable(int fd, uid_t caller, unsigned char *buf) {
  int immutable = get32(buf, DORN_OFF_VALUE1);
  int indefinite = get32(buf, DORN_OFF_VALUE2);
  if (!valid_flag_change(immutable)) return refuse(buf, EINVAL, DORN_OFF_VALUE1);
  // Exclusive, because this request changes the state that other operations check under the shared
  // lock.
  if (!valid_flag_change(indefinite)) return refuse(buf, EINVAL, DORN_OFF_VALUE2);
  std::unique_lock guard(dornfs_retention_lock());
  dornfs_state s;
  if (int rc = dornfs_state_read_fd(fd, &s)) return refuse(buf, -rc, 0);
  // Once a file is immutable, no caller, root included, can clear the flag through this request.
  if (s.immutable && immutable == 0) return refuse(buf, EPERM, DORN_OFF_VALUE1);
  // This only applies when the file is immutable and indefinite retention is on; on a file that is
  // not immutable, both values may be changed freely.
  if (s.immutable && s.indefinite && indefinite == 0 && caller != 0) return refuse(buf, EPERM, DORN_OFF_VALUE2);
  if (immutable != DORN_UNCHANGED) s.immutable = immutable;
  if (indefinite != DORN_UNCHANGED) s.indefinite = indefinite;
  if (int rc = dornfs_state_write_fd(fd, s)) return refuse(buf, -rc, 0);
  return 0;
}

int set_expiration(int fd, unsigned char *buf) {
  int64_t expiration = get64(buf, DORN_OFF_VALUE1);
  std::unique_lock guard(dornfs_retention_lock());
  dornfs_state s;
  if (int rc = dornfs_state_read_fd(fd, &s)) return refuse(buf, -rc, 0);
  // The expiration may only stay the same or move later: with 1000 stored, 900 is refused at
  // VALUE1, while 1000 or 1200 is written.
  if (expiration < s.expiration) return refuse(buf, EINVAL, DORN_OFF_VALUE1);
  s.expiration = expiration;
  if (int rc = dornfs_state_write_fd(fd, s)) return refuse(buf, -rc, 0);
  return 0;
}

int get_state(int fd, unsigned char *buf, int type) {
  dornfs_state s;
  if (int rc = dornfs_state_read_fd(fd, &s)) return refuse(buf, -rc, 0);
  switch (type) {
    case DORN_REQ_GET_IMMUTABLE:
      put32(buf, DORN_OFF_VALUE1, s.immutable);
      put32(buf, DORN_OFF_VALUE2, s.indefinite);
      break;
    case DORN_REQ_GET_EXPTIME:
      put64(buf, DORN_OFF_VALUE1, s.expiration);
      break;
    // Any type that reaches this branch is the append-only query, because the dispatcher passes
    // only the three get types here.
    default:  // DORN_REQ_GET_APPENDONLY
      put32(buf, DORN_OFF_VALUE1, s.appendonly);
      put32(buf, DORN_OFF_VALUE2, s.indefinite);
      break;
  }
  return 0;
}

}  // namespace

int dornfs_answer_request(int fd, uid_t caller, unsigned char *buf) {
  // The three header fields are checked in this order, so the first mismatch is the field reported
  // in errorOffset.
  if (get32(buf, DORN_OFF_TOTAL_LENGTH) != DORN_FCNTL_REQUEST_LENGTH)
    return refuse(buf, EINVAL, DORN_OFF_TOTAL_LENGTH);
  if (get32(buf, DORN_OFF_VERSION) != DORN_FCNTL_VERSION) return refuse(buf, EINVAL, DORN_OFF_VERSION);
  if (get32(buf, DORN_OFF_STRUCT_LEN) != DORN_FCNTL_RECORD_LENGTH) return refuse(buf, EINVAL, DORN_OFF_STRUCT_LEN);
  struct stat st;
  if (fstat(fd, &st) != 0) return refuse(buf, errno, 0);
  // Only regular files carry retention state.
  if (!S_ISREG(st.st_mode)) return refuse(buf, EINVAL, DORN_OFF_STRUCT_TYPE);
  // The reason is cleared before dispatch, so an answered request reports reason 0.
  put32(buf, DORN_OFF_REASON, 0);
  int type = get32(buf, DORN_OFF_STRUCT_TYPE);
  switch (type) {
    case DORN_REQ_GET_IMMUTABLE:
    case DORN_REQ_GET_EXPTIME:
    case DORN_REQ_GET_APPENDONLY:
      return get_state(fd, buf, type);
    case DORN_REQ_SET_IMMUTABLE:
    case DORN_REQ_SET_EXPTIME:
      // Ownership comes from the backing file's owner; anyone other than root or that owner gets
      // EPERM at the type field.
      if (caller != 0 && caller != st.st_uid) return refuse(buf, EPERM, DORN_OFF_STRUCT_TYPE);
      return type == DORN_REQ_SET_IMMUTABLE ? set_immutable(fd, caller, buf) : set_expiration(fd, buf);
    default:
      return refuse(buf, EINVAL, DORN_OFF_STRUCT_TYPE);
  }
}
