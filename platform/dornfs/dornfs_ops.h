// dornfs_ops.h - the FUSE operations of dornfs: pass-through to the backing tree, the retention
// rules of the cluster file system, the attribute namespaces and the per-file control call.
#ifndef DORNFS_OPS_H
#define DORNFS_OPS_H

#define FUSE_USE_VERSION 26
#include <fuse.h>

// The operations table over the backing directory `backing` (an absolute path without a trailing
// slash, or "/"). Call once before the file system starts; the table serves every thread.
const struct fuse_operations *dornfs_operations(const char *backing);

#endif
