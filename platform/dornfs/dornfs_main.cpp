// dornfs_main.cpp - dornfs BACKING MOUNTPOINT [FUSE options]: mounts the cluster file system
// stand-in over the directory BACKING.
//
// Runs as root (the retention state lives in trusted attributes of the backing tree), serves every
// client of the machine (allow_other) with the kernel checking their permissions
// (default_permissions), reports the backing tree's inode numbers (use_ino) and is multi-threaded.
// Like any FUSE file system it detaches once mounted unless -f is given, and ends when unmounted.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>

#include "dornfs_ops.h"

namespace {

const char kUsage[] = "usage: dornfs BACKING MOUNTPOINT [-f] [-d] [-o option[,option...]]\n";

// Options every dornfs mount has, whatever the command line adds. hard_remove: an open file is
// unlinked at once rather than renamed aside, so deletion obeys the unlink rules. The backing tree
// changes only through the mount, whose every client shares the kernel's caches, so names and
// attributes can stay cached (the timeouts); how contents are cached each open decides (dornfs_ops.cpp).
// big_writes: a large write arrives in pieces of up to 128 KiB rather than one page each, and every
// piece is a round trip and a read of the file's retention state.
const char kMountOptions[] =
    "-oallow_other,default_permissions,use_ino,hard_remove,subtype=dornfs,fsname=dornfs,"
    "entry_timeout=60,attr_timeout=60,big_writes";

struct Arguments {
  std::string backing;
  bool have_mountpoint = false;
};

// Takes the first plain argument as BACKING and leaves the second (the mount point) to FUSE.
int take_argument(void *data, const char *arg, int key, struct fuse_args *) {
  auto *a = static_cast<Arguments *>(data);
  if (key != FUSE_OPT_KEY_NONOPT) return 1;
  if (a->backing.empty()) {
    a->backing = arg;
    return 0;
  }
  if (a->have_mountpoint) return -1;
  a->have_mountpoint = true;
  return 1;
}

// The backing directory must hold trusted attributes, which needs root and a file system that
// keeps them; refuse to mount anywhere else rather than fail on the first request.
bool backing_usable(const std::string &backing) {
  struct stat st;
  if (stat(backing.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "dornfs: %s: %s\n", backing.c_str(), errno ? strerror(errno) : "not a directory");
    return false;
  }
  const char probe[] = "trusted.dorn.probe";
  if (setxattr(backing.c_str(), probe, "1", 1, 0) != 0) {
    fprintf(stderr, "dornfs: %s: cannot keep trusted attributes: %s\n", backing.c_str(), strerror(errno));
    return false;
  }
  removexattr(backing.c_str(), probe);
  return true;
}

}  // namespace

int main(int argc, char *argv[]) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  Arguments a;
  if (fuse_opt_parse(&args, &a, nullptr, take_argument) != 0 || a.backing.empty() || !a.have_mountpoint) {
    fputs(kUsage, stderr);
    fuse_opt_free_args(&args);
    return 1;
  }
  char *real = realpath(a.backing.c_str(), nullptr);
  if (real == nullptr) {
    fprintf(stderr, "dornfs: %s: %s\n", a.backing.c_str(), strerror(errno));
    fuse_opt_free_args(&args);
    return 1;
  }
  std::string backing(real);
  free(real);
  if (!backing_usable(backing) || fuse_opt_add_arg(&args, kMountOptions) != 0) {
    fuse_opt_free_args(&args);
    return 1;
  }
  // Modes arrive with the caller's umask already applied; dornfs's own must not apply again.
  umask(0);
  int rc = fuse_main(args.argc, args.argv, dornfs_operations(backing.c_str()), nullptr);
  fuse_opt_free_args(&args);
  return rc;
}
