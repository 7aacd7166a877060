// dornfs_state.cpp - reading and writing the per-file retention state in the backing tree.
#include "dornfs_state.h"

#include <errno.h>
#include <inttypes.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/xattr.h>

namespace {

const char kStateAttr[] = "trusted.dorn.state";
const char kGenerationAttr[] = "trusted.dorn.gen";
// This leaves room for the longest text that dornfs_state_format produces with 0/1 flags, which is
// 69 characters when the expiration is a 20-character negative number. The parser refuses a length
// of 96 or more, which keeps space for the terminator.
const size_t kStateTextMax = 96;

// The state is zeroed first, so a missing attribute (ENODATA) yields an all-zero state and returns
// 0. Any other read error, including ERANGE for an attribute longer than the buffer, returns
// -errno, and text that fails to parse gives -EIO.
int parse_or_empty(ssize_t len, const char *text, dornfs_state *state) {
  *state = dornfs_state{};
  if (len < 0) return errno == ENODATA ? 0 : -errno;
  return dornfs_state_parse(text, static_cast<size_t>(len), state) == 0 ? 0 : -EIO;
}

}  // namespace

std::shared_mutex &dornfs_retention_lock() {
  // A function-local static is constructed once, on first use, even when several threads call at
  // once.
  static std::shared_mutex lock;
  return lock;
}

void dornfs_state_format(const dornfs_state &s, char *buf, size_t size) {
  snprintf(buf, size, "immutable=%d indefinite=%d appendonly=%d expiration=%" PRId64, s.immutable, s.indefinite,
           s.appendonly, s.expiration);
}

int dornfs_state_parse(const char *text, size_t len, dornfs_state *state) {
  char copy[kStateTextMax];
  if (len == 0 || len >= sizeof copy) return -1;
  memcpy(copy, text, len);
  copy[len] = '\0';
  dornfs_state s;
  int end = 0;
  // %n stores the number of characters consumed and does not count toward the 4 conversions.
  // Requiring it to equal len rejects any trailing text.
  if (sscanf(copy, "immutable=%d indefinite=%d appendonly=%d expiration=%" SCNd64 "%n", &s.immutable, &s.indefinite,
             &s.appendonly, &s.expiration, &end) != 4 ||
      static_cast<size_t>(end) != len)
    return -1;
  // Flags other than 0 and 1 are refused, and *state is written only on success.
  for (int flag : {s.immutable, s.indefinite, s.appendonly})
    if (flag != 0 && flag != 1) return -1;
  *state = s;
  return 0;
}

int dornfs_state_read_fd(int fd, dornfs_state *state) {
  char text[kStateTextMax];
  return parse_or_empty(fgetxattr(fd, kStateAttr, text, sizeof text), text, state);
}

int dornfs_state_read_path(const char *path, dornfs_state *state) {
  char text[kStateTextMax];
  return parse_or_empty(lgetxattr(path, kStateAttr, text, sizeof text), text, state);
}

int dornfs_state_write_fd(int fd, const dornfs_state &state) {
  char text[kStateTextMax];
  dornfs_state_format(state, text, sizeof text);
  return fsetxattr(fd, kStateAttr, text, strlen(text), 0) == 0 ? 0 : -errno;
}

int dornfs_state_write_path(const char *path, const dornfs_state &state) {
  char text[kStateTextMax];
  dornfs_state_format(state, text, sizeof text);
  return lsetxattr(path, kStateAttr, text, strlen(text), 0) == 0 ? 0 : -errno;
}

bool dornfs_state_deletable(const dornfs_state &s, time_t now) {
  if (!s.immutable && !s.appendonly) return true;
  // A protected file becomes deletable only when indefinite is off and the expiration has been
  // reached: with expiration 1000, now 999 gives false and now 1000 gives true.
  return !s.indefinite && s.expiration <= static_cast<int64_t>(now);
}

int dornfs_generation(int fd, uint32_t *generation) {
  long version = 0;
  if (ioctl(fd, FS_IOC_GETVERSION, &version) == 0) {
    *generation = static_cast<uint32_t>(version);
    return 0;
  }
  // These three errors mean the ioctl is not supported, so the kept attribute is used instead; any
  // other error is returned.
  if (errno != ENOTTY && errno != EOPNOTSUPP && errno != EINVAL) return -errno;
  // The backing file system keeps no generation: use the one assigned at the first question. A
  // reused inode number belongs to a new file without the attribute, so it gets a new one.
  uint32_t kept = 0;
  ssize_t len = fgetxattr(fd, kGenerationAttr, &kept, sizeof kept);
  if (len == static_cast<ssize_t>(sizeof kept)) {
    *generation = kept;
    return 0;
  }
  // An attribute of the wrong size gives -EIO; only a missing attribute leads on to assigning a
  // new value.
  if (len >= 0 || errno != ENODATA) return len >= 0 ? -EIO : -errno;
  if (getrandom(&kept, sizeof kept, 0) != static_cast<ssize_t>(sizeof kept)) return -EIO;
  // XATTR_CREATE fails with EEXIST if another thread stored a value in between, so concurrent
  // callers all end up with the same stored generation.
  if (fsetxattr(fd, kGenerationAttr, &kept, sizeof kept, XATTR_CREATE) != 0) {
    if (errno != EEXIST) return -errno;
    // Another thread assigned one first: use that.
    if (fgetxattr(fd, kGenerationAttr, &kept, sizeof kept) != static_cast<ssize_t>(sizeof kept)) return -EIO;
  }
  *generation = kept;
  return 0;
}
