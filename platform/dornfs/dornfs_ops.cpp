// dornfs_ops.cpp - the FUSE operations of dornfs.
//
// Each operation passes through to the same path under the backing directory, as root, and returns
// 0, a count, or -errno. The kernel has already checked the caller's permissions against the
// attributes reported here (default_permissions), so the operations add only what the cluster file
// system adds: new objects belong to their creator; a protected file (immutable or append-only)
// refuses the changes its state forbids with EPERM, and on an immutable file only root may change the
// "archive." attributes; a file becomes append-only when its owner-write permission is removed while it
// is empty; clients reach only the "archive." and "user." attributes; the ioctl answers the per-file
// control call and the generation question.
//
// Open files keep their backing descriptor in fi->fh (a DIR * for directories), so the operations
// on an open file need no path (an unlinked file stays usable: hard_remove, nullpath_ok).
#include "dornfs_ops.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <shared_mutex>
#include <string>

#include "dorn_wire.h"
#include "dornfs_index.h"
#include "dornfs_request.h"
#include "dornfs_state.h"
#include "dornfs_xattr_names.h"

namespace {

std::string g_backing;  // set once before the file system starts, read-only afterwards

std::string backing_path(const char *path) { return g_backing == "/" ? std::string(path) : g_backing + path; }

int result(int rc) { return rc == -1 ? -errno : 0; }

// What the state of a file forbids: immutable files keep their metadata, protected (immutable or
// append-only) files their name and existing content, and both stay until they may be deleted.
bool forbids_metadata_change(const dornfs_state &s) { return s.immutable != 0; }
bool forbids_rewrite(const dornfs_state &s) { return s.immutable || s.appendonly; }
bool forbids_deletion(const dornfs_state &s) { return !dornfs_state_deletable(s, time(nullptr)); }

// 0 when the state of the backing file `full` allows the change, else -EPERM or the read's -errno.
int check(const std::string &full, bool (*forbids)(const dornfs_state &)) {
  dornfs_state s;
  if (int rc = dornfs_state_read_path(full.c_str(), &s)) return rc;
  return forbids(s) ? -EPERM : 0;
}

int fd_of(const struct fuse_file_info *fi) { return static_cast<int>(fi->fh); }

// ---- Ownership of new objects --------------------------------------------------------------------

// The group of a new object: the caller's, unless the parent directory is set-group-ID, in which
// case the backing file system already gave it the directory's group.
gid_t new_object_group(const std::string &full) {
  size_t slash = full.rfind('/');
  std::string parent = slash == 0 ? std::string("/") : full.substr(0, slash);
  struct stat st;
  if (stat(parent.c_str(), &st) == 0 && (st.st_mode & S_ISGID)) return static_cast<gid_t>(-1);
  return fuse_get_context()->gid;
}

// Hands a new object to the caller. chown clears the set-ID bits, so they are put back.
int give_to_caller(const std::string &full, mode_t mode, bool symlink) {
  const struct fuse_context *ctx = fuse_get_context();
  if (lchown(full.c_str(), ctx->uid, new_object_group(full)) != 0) return -errno;
  if (!symlink && (mode & (S_ISUID | S_ISGID)) && chmod(full.c_str(), mode & 07777) != 0) return -errno;
  return 0;
}

// Removes an object that could not be handed to its creator, and reports why.
int undo_creation(const std::string &full, int err, bool dir) {
  if (dir)
    rmdir(full.c_str());
  else
    unlink(full.c_str());
  return err;
}

// ---- Names and attributes ------------------------------------------------------------------------

int op_getattr(const char *path, struct stat *st) { return result(lstat(backing_path(path).c_str(), st)); }

int op_fgetattr(const char *, struct stat *st, struct fuse_file_info *fi) { return result(fstat(fd_of(fi), st)); }

int op_readlink(const char *path, char *buf, size_t size) {
  if (size == 0) return -EINVAL;
  ssize_t n = readlink(backing_path(path).c_str(), buf, size - 1);
  if (n == -1) return -errno;
  buf[n] = '\0';
  return 0;
}

int op_mknod(const char *path, mode_t mode, dev_t rdev) {
  std::string full = backing_path(path);
  int rc;
  if (S_ISREG(mode)) {
    int fd = open(full.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    rc = fd == -1 ? -1 : close(fd);
  } else if (S_ISFIFO(mode)) {
    rc = mkfifo(full.c_str(), mode);
  } else {
    rc = mknod(full.c_str(), mode, rdev);
  }
  if (rc != 0) return -errno;
  if (int err = give_to_caller(full, mode, false)) return undo_creation(full, err, false);
  dornfs_index_added(path);
  return 0;
}

int op_mkdir(const char *path, mode_t mode) {
  std::string full = backing_path(path);
  if (mkdir(full.c_str(), mode) != 0) return -errno;
  if (int err = give_to_caller(full, mode | S_IFDIR, false)) return undo_creation(full, err, true);
  dornfs_index_added(path);
  return 0;
}

int op_symlink(const char *target, const char *path) {
  std::string full = backing_path(path);
  if (symlink(target, full.c_str()) != 0) return -errno;
  if (int err = give_to_caller(full, 0, true)) return undo_creation(full, err, false);
  dornfs_index_added(path);
  return 0;
}

int op_unlink(const char *path) {
  std::string full = backing_path(path);
  std::shared_lock guard(dornfs_retention_lock());
  if (int rc = check(full, forbids_deletion)) return rc;
  dornfs_index_removal removal = dornfs_index_removing(path);
  if (unlink(full.c_str()) != 0) return -errno;
  dornfs_index_removed(removal);
  return 0;
}

int op_rmdir(const char *path) {
  dornfs_index_removal removal = dornfs_index_removing(path);
  if (rmdir(backing_path(path).c_str()) != 0) return -errno;
  dornfs_index_removed(removal);
  return 0;
}

int op_rename(const char *from, const char *to) {
  std::string full_from = backing_path(from), full_to = backing_path(to);
  std::shared_lock guard(dornfs_retention_lock());
  if (int rc = check(full_from, forbids_rewrite)) return rc;
  // Renaming onto an existing file deletes that file.
  int rc = check(full_to, forbids_deletion);
  if (rc != 0 && rc != -ENOENT) return rc;
  dornfs_index_removal replaced = dornfs_index_removing(to);
  if (rename(full_from.c_str(), full_to.c_str()) != 0) return -errno;
  dornfs_index_renamed(to, replaced);
  return 0;
}

int op_link(const char *from, const char *to) {
  std::string full_from = backing_path(from);
  std::shared_lock guard(dornfs_retention_lock());
  if (int rc = check(full_from, forbids_rewrite)) return rc;
  if (link(full_from.c_str(), backing_path(to).c_str()) != 0) return -errno;
  dornfs_index_added(to);
  return 0;
}

// Exclusive: removing the owner-write permission of an empty file turns on its append-only flag.
int op_chmod(const char *path, mode_t mode) {
  std::string full = backing_path(path);
  std::unique_lock guard(dornfs_retention_lock());
  struct stat st;
  if (lstat(full.c_str(), &st) != 0) return -errno;
  dornfs_state s;
  if (int rc = dornfs_state_read_path(full.c_str(), &s)) return rc;
  if (forbids_metadata_change(s)) return -EPERM;
  if (chmod(full.c_str(), mode) != 0) return -errno;
  if (S_ISREG(st.st_mode) && st.st_size == 0 && (st.st_mode & S_IWUSR) && !(mode & S_IWUSR) && !s.appendonly) {
    s.appendonly = 1;
    return dornfs_state_write_path(full.c_str(), s);
  }
  return 0;
}

int op_chown(const char *path, uid_t uid, gid_t gid) {
  std::string full = backing_path(path);
  std::shared_lock guard(dornfs_retention_lock());
  if (int rc = check(full, forbids_metadata_change)) return rc;
  return result(lchown(full.c_str(), uid, gid));
}

int op_truncate(const char *path, off_t size) {
  std::string full = backing_path(path);
  std::shared_lock guard(dornfs_retention_lock());
  if (int rc = check(full, forbids_rewrite)) return rc;
  return result(truncate(full.c_str(), size));
}

int op_ftruncate(const char *, off_t size, struct fuse_file_info *fi) {
  std::shared_lock guard(dornfs_retention_lock());
  dornfs_state s;
  if (int rc = dornfs_state_read_fd(fd_of(fi), &s)) return rc;
  if (forbids_rewrite(s)) return -EPERM;
  return result(ftruncate(fd_of(fi), size));
}

int op_utimens(const char *path, const struct timespec ts[2]) {
  std::string full = backing_path(path);
  std::shared_lock guard(dornfs_retention_lock());
  if (int rc = check(full, forbids_metadata_change)) return rc;
  return result(utimensat(AT_FDCWD, full.c_str(), ts, AT_SYMLINK_NOFOLLOW));
}

int op_statfs(const char *, struct statvfs *st) { return result(statvfs(g_backing.c_str(), st)); }

// ---- Open files ------------------------------------------------------------------------------------

// An immutable file cannot be opened for writing; an append-only file only for appending.
int check_open_for_write(const std::string &full, int flags) {
  bool writing = (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC);
  if (!writing) return 0;
  dornfs_state s;
  if (int rc = dornfs_state_read_path(full.c_str(), &s)) return rc;
  if (s.immutable) return -EPERM;
  if (s.appendonly && (!(flags & O_APPEND) || (flags & O_TRUNC))) return -EPERM;
  return 0;
}

// How the kernel may keep the content of the file open on fd. Bytes written through a shared writable
// mapping enter the kernel's cache of the file, which every reader shares, without a write that dornfs could
// refuse: an owner who mapped a draft could commit it and then show readers bytes the file never took. So a
// file that can still change is read and written directly, never through that cache, and the kernel refuses
// to map it shared (ENODEV); a private mapping still works. A committed file no longer changes: it is read
// through the cache, which each open starts afresh from the backing file, and may be mapped shared for
// reading (it cannot be opened for writing).
void choose_caching(int fd, struct fuse_file_info *fi) {
  dornfs_state s;
  bool fixed = dornfs_state_read_fd(fd, &s) == 0 && s.immutable;
  fi->direct_io = fixed ? 0 : 1;
  fi->keep_cache = 0;
}

int op_open(const char *path, struct fuse_file_info *fi) {
  std::string full = backing_path(path);
  if (int rc = check_open_for_write(full, fi->flags)) return rc;
  int fd = open(full.c_str(), (fi->flags & ~(O_CREAT | O_EXCL | O_NOCTTY)) | O_CLOEXEC);
  if (fd == -1) return -errno;
  choose_caching(fd, fi);
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int op_create(const char *path, mode_t mode, struct fuse_file_info *fi) {
  std::string full = backing_path(path);
  int fd = open(full.c_str(), fi->flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd == -1) {
    // The name appeared since the kernel looked it up: an ordinary open, unless O_EXCL was asked.
    if (errno == EEXIST && !(fi->flags & O_EXCL)) return op_open(path, fi);
    return -errno;
  }
  if (int err = give_to_caller(full, mode, false)) {
    close(fd);
    return undo_creation(full, err, false);
  }
  dornfs_index_added(path);
  choose_caching(fd, fi);
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int op_read(const char *, char *buf, size_t size, off_t off, struct fuse_file_info *fi) {
  ssize_t n = pread(fd_of(fi), buf, size, off);
  return n == -1 ? -errno : static_cast<int>(n);
}

// An append-only file takes writes only through a descriptor opened for appending, whose writes
// the backing file system puts at the end of the file whatever the offset.
int op_write(const char *, const char *buf, size_t size, off_t off, struct fuse_file_info *fi) {
  int fd = fd_of(fi);
  std::shared_lock guard(dornfs_retention_lock());
  dornfs_state s;
  if (int rc = dornfs_state_read_fd(fd, &s)) return rc;
  if (s.immutable) return -EPERM;
  if (s.appendonly && !(fcntl(fd, F_GETFL) & O_APPEND)) return -EPERM;
  ssize_t n = pwrite(fd, buf, size, off);
  return n == -1 ? -errno : static_cast<int>(n);
}

int op_release(const char *, struct fuse_file_info *fi) {
  close(fd_of(fi));
  return 0;
}

int op_fsync(const char *, int datasync, struct fuse_file_info *fi) {
  return result(datasync ? fdatasync(fd_of(fi)) : fsync(fd_of(fi)));
}

// ---- Extended attributes ---------------------------------------------------------------------------

// On an immutable file the retention attributes are root's alone to change, as relaxing its retention is:
// an owner who kept the write bits could otherwise drop a hold root placed, or plant the marker of a change
// in progress, and so relax the retention. Other attributes, and other files, the kernel has judged.
int check_archive_change(const std::string &full, const char *name) {
  if (!dornfs_xattr_is_archive(name) || fuse_get_context()->uid == 0) return 0;
  return check(full, forbids_metadata_change);
}

int op_setxattr(const char *path, const char *name, const char *value, size_t size, int flags) {
  std::string backing;
  if (int rc = dornfs_xattr_backing_name(name, dornfs_xattr_access::change, &backing)) return rc;
  std::string full = backing_path(path);
  std::shared_lock guard(dornfs_retention_lock());
  if (int rc = check_archive_change(full, name)) return rc;
  return result(lsetxattr(full.c_str(), backing.c_str(), value, size, flags));
}

int op_getxattr(const char *path, const char *name, char *value, size_t size) {
  std::string backing;
  if (int rc = dornfs_xattr_backing_name(name, dornfs_xattr_access::get, &backing)) return rc;
  ssize_t n = lgetxattr(backing_path(path).c_str(), backing.c_str(), value, size);
  return n == -1 ? -errno : static_cast<int>(n);
}

int op_listxattr(const char *path, char *list, size_t size) {
  std::string full = backing_path(path);
  std::string names;
  for (;;) {  // the list may grow between asking its size and reading it
    ssize_t n = llistxattr(full.c_str(), nullptr, 0);
    if (n == -1) return -errno;
    names.resize(static_cast<size_t>(n));
    n = llistxattr(full.c_str(), names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<size_t>(n));
      break;
    }
    if (errno != ERANGE) return -errno;
  }
  std::string shown = dornfs_xattr_client_list(names.data(), names.size());
  if (size == 0) return static_cast<int>(shown.size());
  if (shown.size() > size) return -ERANGE;
  memcpy(list, shown.data(), shown.size());
  return static_cast<int>(shown.size());
}

int op_removexattr(const char *path, const char *name) {
  std::string backing;
  if (int rc = dornfs_xattr_backing_name(name, dornfs_xattr_access::change, &backing)) return rc;
  std::string full = backing_path(path);
  std::shared_lock guard(dornfs_retention_lock());
  if (int rc = check_archive_change(full, name)) return rc;
  return result(lremovexattr(full.c_str(), backing.c_str()));
}

// ---- Directories -----------------------------------------------------------------------------------

DIR *dir_of(const struct fuse_file_info *fi) { return reinterpret_cast<DIR *>(static_cast<uintptr_t>(fi->fh)); }

int op_opendir(const char *path, struct fuse_file_info *fi) {
  DIR *d = opendir(backing_path(path).c_str());
  if (d == nullptr) return -errno;
  fi->fh = reinterpret_cast<uintptr_t>(d);
  return 0;
}

// The whole directory in one pass (offsets 0): FUSE keeps the listing and serves it in pieces.
int op_readdir(const char *, void *buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info *fi) {
  DIR *d = dir_of(fi);
  rewinddir(d);
  for (;;) {
    errno = 0;
    struct dirent *de = readdir(d);
    if (de == nullptr) return -errno;
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = de->d_ino;
    st.st_mode = DTTOIF(de->d_type);
    if (filler(buf, de->d_name, &st, 0)) return 0;
  }
}

int op_releasedir(const char *, struct fuse_file_info *fi) {
  closedir(dir_of(fi));
  return 0;
}

// ---- Control calls ---------------------------------------------------------------------------------

// The inode scan's question: the next inode from the index, with its generation (0 for objects other
// than regular files and directories, which cannot be opened to ask).
int answer_next_inode(void *data) {
  dorn_wire_next_inode q;
  memcpy(&q, data, sizeof q);
  std::string path;
  q.found = dornfs_index_next(q.from, q.term, &q.inode, &path, &q.largest) ? 1 : 0;
  q.generation = 0;
  struct stat st;
  if (q.found && lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd != -1) {
      dornfs_generation(fd, &q.generation);
      close(fd);
    }
  }
  memcpy(data, &q, sizeof q);
  return 0;
}

int op_ioctl(const char *, int cmd, void *, struct fuse_file_info *fi, unsigned int flags, void *data) {
  int fd = (flags & FUSE_IOCTL_DIR) ? dirfd(dir_of(fi)) : fd_of(fi);
  switch (static_cast<unsigned int>(cmd)) {
    case DORN_IOC_FCNTL:
      return dornfs_answer_request(fd, fuse_get_context()->uid, static_cast<unsigned char *>(data));
    case DORN_IOC_NEXT_INODE:
      return answer_next_inode(data);
    case FS_IOC_GETVERSION: {
      uint32_t generation = 0;
      if (int rc = dornfs_generation(fd, &generation)) return rc;
      long version = generation;
      memcpy(data, &version, sizeof version);
      return 0;
    }
    default:
      return -ENOTTY;
  }
}

void *op_init(struct fuse_conn_info *conn) {
  // The inode scan asks directories for their generation and the root for the next inode.
  if (conn->capable & FUSE_CAP_IOCTL_DIR) conn->want |= FUSE_CAP_IOCTL_DIR;
  dornfs_index_start(g_backing);
  return nullptr;
}

struct fuse_operations make_operations() {
  struct fuse_operations ops;
  memset(&ops, 0, sizeof ops);
  ops.getattr = op_getattr;
  ops.fgetattr = op_fgetattr;
  ops.readlink = op_readlink;
  ops.mknod = op_mknod;
  ops.mkdir = op_mkdir;
  ops.symlink = op_symlink;
  ops.unlink = op_unlink;
  ops.rmdir = op_rmdir;
  ops.rename = op_rename;
  ops.link = op_link;
  ops.chmod = op_chmod;
  ops.chown = op_chown;
  ops.truncate = op_truncate;
  ops.ftruncate = op_ftruncate;
  ops.utimens = op_utimens;
  ops.statfs = op_statfs;
  ops.open = op_open;
  ops.create = op_create;
  ops.read = op_read;
  ops.write = op_write;
  ops.release = op_release;
  ops.fsync = op_fsync;
  ops.setxattr = op_setxattr;
  ops.getxattr = op_getxattr;
  ops.listxattr = op_listxattr;
  ops.removexattr = op_removexattr;
  ops.opendir = op_opendir;
  ops.readdir = op_readdir;
  ops.releasedir = op_releasedir;
  ops.ioctl = op_ioctl;
  ops.init = op_init;
  ops.flag_nullpath_ok = 1;
  ops.flag_utime_omit_ok = 1;
  return ops;
}

}  // namespace

const struct fuse_operations *dornfs_operations(const char *backing) {
  g_backing = backing;
  static const struct fuse_operations ops = make_operations();
  return &ops;
}
