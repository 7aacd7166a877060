// dorn_inodescan.cpp - libdorn's inode scan over a mounted dornfs.
//
// dornfs keeps an index of its inodes (dornfs_index.h); the scan asks the mount's root directory for
// the next inode at or after its position, one question per record (DORN_IOC_NEXT_INODE), so opening
// a scan and seeking cost the same whatever the size of the file system, and every record carries the
// inode's current generation. Objects that cannot be opened for the question (symbolic links, devices,
// fifos, sockets) report generation 0.
//
// A handle or scan belongs to its caller and is not to be shared between threads without a lock.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dorn.h"
#include "dorn_wire.h"

struct dorn_fssnap_handle {
  std::string mount;  // mount point of the file system
  dev_t dev;
};

struct dorn_iscan {
  int root = -1;        // the mount's root directory
  uint32_t next = 0;    // the next inode number to look at
  bool ended = false;   // the largest inode number has been handed out
  dorn_iattr_t record{};
};

namespace {

// Mount points in /proc/self/mountinfo escape blanks, tabs, newlines and backslashes as \ooo.
std::string unescape_mount_field(const char *text) {
  std::string out;
  for (const char *p = text; *p != '\0'; ++p) {
    if (p[0] == '\\' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' &&
        p[3] <= '7') {
      out += static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
      p += 3;
    } else {
      out += *p;
    }
  }
  return out;
}

bool is_under(const std::string &path, const std::string &dir) {
  if (dir == "/") return true;
  return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

// The mount point of the dornfs mount that holds resolved path `real` on device `dev`: the longest
// one of that device that contains the path (a tree may be bind-mounted more than once).
bool find_dornfs_mount(const std::string &real, dev_t dev, std::string *mount) {
  FILE *mi = fopen("/proc/self/mountinfo", "re");
  if (mi == nullptr) return false;
  char *line = nullptr;
  size_t cap = 0;
  bool found = false;
  while (getline(&line, &cap, mi) != -1) {
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    std::vector<std::string> fields;
    for (char *save = nullptr, *tok = strtok_r(line, " \n", &save); tok != nullptr; tok = strtok_r(nullptr, " \n", &save))
      fields.emplace_back(tok);
    auto sep = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || sep == fields.end() || sep + 1 == fields.end() || sep[1] != "fuse.dornfs") continue;
    unsigned major_no = 0, minor_no = 0;
    if (sscanf(fields[2].c_str(), "%u:%u", &major_no, &minor_no) != 2 || makedev(major_no, minor_no) != dev) continue;
    std::string point = unescape_mount_field(fields[4].c_str());
    if (is_under(real, point) && (!found || point.size() > mount->size())) {
      *mount = point;
      found = true;
    }
  }
  free(line);
  fclose(mi);
  return found;
}

// Asks dornfs for the first inode >= from (and < term when term is not 0). 0, or -1 with errno.
int ask_next(int root, uint32_t from, uint32_t term, dorn_wire_next_inode *q) {
  memset(q, 0, sizeof *q);
  q->from = from;
  q->term = term;
  return ioctl(root, DORN_IOC_NEXT_INODE, q) == 0 ? 0 : -1;
}

}  // namespace

extern "C" dorn_fssnap_handle_t *dorn_get_fssnaphandle_by_path(const char *path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  try {
    char *real = realpath(path, nullptr);
    if (real == nullptr) return nullptr;
    std::string resolved(real);
    free(real);
    struct stat st;
    if (stat(resolved.c_str(), &st) != 0) return nullptr;
    std::string mount;
    if (!find_dornfs_mount(resolved, st.st_dev, &mount)) {
      errno = EOPNOTSUPP;
      return nullptr;
    }
    return new dorn_fssnap_handle{mount, st.st_dev};
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return nullptr;
  }
}

extern "C" void dorn_free_fssnaphandle(dorn_fssnap_handle_t *fssnap) { delete fssnap; }

extern "C" dorn_iscan_t *dorn_open_inodescan(dorn_fssnap_handle_t *fssnap, const dorn_fssnap_id_t *prev_snap,
                                             uint32_t *max_inode) {
  if (fssnap == nullptr || prev_snap != nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  int root = open(fssnap->mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root == -1) return nullptr;
  struct stat st;
  dorn_wire_next_inode q;
  if (fstat(root, &st) != 0 || st.st_dev != fssnap->dev) {
    close(root);
    errno = ESTALE;  // the file system is no longer mounted there
    return nullptr;
  }
  if (max_inode != nullptr) {
    if (ask_next(root, 0, 0, &q) != 0) {
      int err = errno;
      close(root);
      errno = err;
      return nullptr;
    }
    *max_inode = q.largest;
  }
  dorn_iscan_t *scan = new (std::nothrow) dorn_iscan;
  if (scan == nullptr) {
    close(root);
    errno = ENOMEM;
    return nullptr;
  }
  scan->root = root;
  return scan;
}

extern "C" int dorn_seek_inode(dorn_iscan_t *iscan, uint32_t ino) {
  if (iscan == nullptr) {
    errno = EINVAL;
    return -1;
  }
  iscan->next = ino;
  iscan->ended = false;
  return 0;
}

extern "C" int dorn_next_inode(dorn_iscan_t *iscan, uint32_t term_ino, const dorn_iattr_t **iattr) {
  if (iscan == nullptr || iattr == nullptr) {
    errno = EINVAL;
    return -1;
  }
  *iattr = nullptr;
  if (iscan->ended) return 0;
  dorn_wire_next_inode q;
  if (ask_next(iscan->root, iscan->next, term_ino, &q) != 0) return -1;
  if (!q.found) return 0;
  iscan->record = {q.inode, q.generation};
  iscan->ended = q.inode == UINT32_MAX;
  iscan->next = q.inode + 1;
  *iattr = &iscan->record;
  return 0;
}

extern "C" void dorn_close_inodescan(dorn_iscan_t *iscan) {
  if (iscan == nullptr) return;
  close(iscan->root);
  delete iscan;
}
