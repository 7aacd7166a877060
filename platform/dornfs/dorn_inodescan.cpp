// dorn_inodescan.cpp - libdorn's inode scan over a mounted dornfs.
//
// The scan walks the mounted tree once when it is opened (without crossing into other mounts),
// keeps one entry per inode sorted by inode number, and asks dornfs for each inode's generation
// only when that record is handed out (FS_IOC_GETVERSION on the open file). Objects that cannot
// be opened for the question (symbolic links, devices, fifos, sockets) report generation 0; an
// inode that vanished or was replaced since the walk is skipped.
//
// A handle or scan belongs to its caller and is not to be shared between threads without a lock.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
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

struct dorn_fssnap_handle {
  std::string mount;  // mount point of the file system
  dev_t dev;
};

namespace {

struct ScanEntry {
  uint32_t inode;
  bool openable;     // regular file or directory
  std::string path;  // relative to the mount point; "." for the root
};

}  // namespace

struct dorn_iscan {
  std::string mount;
  std::vector<ScanEntry> entries;
  size_t next = 0;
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

// Adds every inode below directory fd `dir` (relative path `rel`) that lies on device `dev`.
// Entries that vanish during the walk are skipped; any other failure ends the walk.
int walk(int dir, const std::string &rel, dev_t dev, std::vector<ScanEntry> *out) {
  DIR *d = fdopendir(dir);
  if (d == nullptr) {
    int e = errno;
    close(dir);
    errno = e;
    return -1;
  }
  int rc = 0;
  errno = 0;
  while (struct dirent *de = readdir(d)) {
    if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) continue;
    std::string path = rel == "." ? std::string(de->d_name) : rel + "/" + de->d_name;
    struct stat st;
    if (fstatat(dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      rc = -1;
      break;
    }
    if (st.st_dev != dev) continue;  // another file system mounted inside this one
    out->push_back({static_cast<uint32_t>(st.st_ino), S_ISREG(st.st_mode) || S_ISDIR(st.st_mode), path});
    if (!S_ISDIR(st.st_mode)) continue;
    int sub = openat(dirfd(d), de->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub == -1) {
      if (errno == ENOENT) continue;
      rc = -1;
      break;
    }
    if (walk(sub, path, dev, out) != 0) {
      rc = -1;
      break;
    }
    errno = 0;
  }
  if (rc == 0 && errno != 0) rc = -1;
  int e = errno;
  closedir(d);
  errno = e;
  return rc;
}

// The generation of the inode at `path`, or 0 for an object that cannot be opened to ask.
// Result 1 when the entry is gone or is now another inode, 0 when *gen is set, -1 on failure.
int entry_generation(const dorn_iscan &scan, const ScanEntry &e, uint32_t *gen) {
  *gen = 0;
  if (!e.openable) return 0;
  std::string full = e.path == "." ? scan.mount : scan.mount + "/" + e.path;
  int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd == -1) return errno == ENOENT || errno == ELOOP ? 1 : -1;
  struct stat st;
  long version = 0;
  int rc = 0;
  if (fstat(fd, &st) != 0) {
    rc = -1;
  } else if (static_cast<uint32_t>(st.st_ino) != e.inode) {
    rc = 1;
  } else if (ioctl(fd, FS_IOC_GETVERSION, &version) != 0) {
    rc = -1;
  } else {
    *gen = static_cast<uint32_t>(version);
  }
  int err = errno;
  close(fd);
  errno = err;
  return rc;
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
  try {
    auto scan = std::make_unique<dorn_iscan>();
    scan->mount = fssnap->mount;
    int root = open(fssnap->mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root == -1) return nullptr;
    struct stat st;
    if (fstat(root, &st) != 0 || st.st_dev != fssnap->dev) {
      close(root);
      errno = ESTALE;  // the file system is no longer mounted there
      return nullptr;
    }
    scan->entries.push_back({static_cast<uint32_t>(st.st_ino), true, "."});
    if (walk(root, ".", fssnap->dev, &scan->entries) != 0) return nullptr;
    auto &v = scan->entries;
    std::stable_sort(v.begin(), v.end(), [](const ScanEntry &a, const ScanEntry &b) { return a.inode < b.inode; });
    v.erase(std::unique(v.begin(), v.end(), [](const ScanEntry &a, const ScanEntry &b) { return a.inode == b.inode; }),
            v.end());
    if (max_inode != nullptr) *max_inode = v.empty() ? 0 : v.back().inode;
    return scan.release();
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return nullptr;
  }
}

extern "C" int dorn_seek_inode(dorn_iscan_t *iscan, uint32_t ino) {
  if (iscan == nullptr) {
    errno = EINVAL;
    return -1;
  }
  auto &v = iscan->entries;
  auto it = std::lower_bound(v.begin(), v.end(), ino, [](const ScanEntry &e, uint32_t i) { return e.inode < i; });
  iscan->next = static_cast<size_t>(it - v.begin());
  return 0;
}

extern "C" int dorn_next_inode(dorn_iscan_t *iscan, uint32_t term_ino, const dorn_iattr_t **iattr) {
  if (iscan == nullptr || iattr == nullptr) {
    errno = EINVAL;
    return -1;
  }
  *iattr = nullptr;
  while (iscan->next < iscan->entries.size()) {
    const ScanEntry &e = iscan->entries[iscan->next];
    if (term_ino != 0 && e.inode >= term_ino) return 0;
    uint32_t gen = 0;
    int rc = entry_generation(*iscan, e, &gen);
    if (rc < 0) return -1;
    ++iscan->next;
    if (rc == 1) continue;  // gone since the walk
    iscan->record = {e.inode, gen};
    *iattr = &iscan->record;
    return 0;
  }
  return 0;
}

extern "C" void dorn_close_inodescan(dorn_iscan_t *iscan) { delete iscan; }
