// dornfs_index.cpp - the inode index of dornfs (see dornfs_index.h).
#include "dornfs_index.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace {

std::mutex g_mutex;                       // guards everything below
std::string g_root;                       // the backing directory, without a trailing slash ("" for "/")
std::map<uint32_t, std::string> g_names;  // inode number -> path relative to the mount ("/a/b")

// The backing path of a mount path; the root "" is the backing directory itself.
std::string full(const std::string &path) {
  std::string f = g_root + path;
  return f.empty() ? "/" : f;
}

// Adds every object below directory fd `dir` (mount path `rel`) on device `dev`; closes dir.
void walk(int dir, const std::string &rel, dev_t dev) {
  DIR *d = fdopendir(dir);
  if (d == nullptr) {
    close(dir);
    return;
  }
  while (struct dirent *de = readdir(d)) {
    if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) continue;
    std::string path = rel + "/" + de->d_name;
    struct stat st;
    if (fstatat(dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != dev) continue;
    g_names[static_cast<uint32_t>(st.st_ino)] = path;
    if (!S_ISDIR(st.st_mode)) continue;
    int sub = openat(dirfd(d), de->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub != -1) walk(sub, path, dev);
  }
  closedir(d);
}

void rebuild() {
  g_names.clear();
  std::string top = g_root.empty() ? "/" : g_root;
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd == -1) return;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return;
  }
  g_names[static_cast<uint32_t>(st.st_ino)] = "";
  walk(fd, "", st.st_dev);
}

// Whether the recorded name still leads to the inode.
bool current(uint32_t inode, const std::string &path) {
  struct stat st;
  return lstat(full(path).c_str(), &st) == 0 && static_cast<uint32_t>(st.st_ino) == inode;
}

}  // namespace

void dornfs_index_start(const std::string &backing) {
  std::lock_guard guard(g_mutex);
  g_root = backing == "/" ? "" : backing;
  rebuild();
}

void dornfs_index_added(const char *path) {
  struct stat st;
  if (lstat(full(path).c_str(), &st) != 0) return;
  std::lock_guard guard(g_mutex);
  g_names[static_cast<uint32_t>(st.st_ino)] = path;
}

dornfs_index_removal dornfs_index_removing(const char *path) {
  struct stat st;
  dornfs_index_removal r;
  if (lstat(full(path).c_str(), &st) == 0) {
    r.inode = static_cast<uint32_t>(st.st_ino);
    r.last_name = S_ISDIR(st.st_mode) || st.st_nlink <= 1;
  }
  return r;
}

void dornfs_index_removed(const dornfs_index_removal &r) {
  // An inode that keeps another name is left to the check of dornfs_index_next.
  if (r.inode == 0 || !r.last_name) return;
  std::lock_guard guard(g_mutex);
  g_names.erase(r.inode);
}

void dornfs_index_renamed(const char *to, const dornfs_index_removal &replaced) {
  struct stat st;
  if (lstat(full(to).c_str(), &st) != 0) return;
  std::lock_guard guard(g_mutex);
  if (replaced.inode != 0 && replaced.last_name && replaced.inode != static_cast<uint32_t>(st.st_ino))
    g_names.erase(replaced.inode);
  // Names below a renamed directory now lead elsewhere; they are found out when asked for.
  g_names[static_cast<uint32_t>(st.st_ino)] = to;
}

bool dornfs_index_next(uint32_t from, uint32_t term, uint32_t *inode, std::string *path, uint32_t *largest) {
  std::lock_guard guard(g_mutex);
  bool rebuilt = false;
  for (;;) {
    auto it = g_names.lower_bound(from);
    *largest = g_names.empty() ? 0 : g_names.rbegin()->first;
    if (it == g_names.end() || (term != 0 && it->first >= term)) return false;
    if (current(it->first, it->second)) {
      *inode = it->first;
      *path = full(it->second);
      return true;
    }
    if (!rebuilt) {
      rebuild();
      rebuilt = true;
    } else {
      g_names.erase(it);
    }
  }
}
