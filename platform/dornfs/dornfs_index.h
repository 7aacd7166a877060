// dornfs_index.h - the inode index of dornfs: one name below the backing directory for every inode
// number of the backing tree, so that the inode scan reaches any inode without walking the tree.
//
// Built by one walk when the file system starts and kept current by the operations that create,
// rename and remove names. A name that no longer leads to its inode (a directory renamed above it, a
// hard link removed, a change behind the file system's back) is found when the index is asked for
// that inode; the index is then rebuilt once. Safe to use from every thread of the file system.
#ifndef DORNFS_INDEX_H
#define DORNFS_INDEX_H

#include <stdint.h>

#include <string>

// Sets the backing directory and walks it. Call once before the file system serves requests.
void dornfs_index_start(const std::string &backing);

// After `path` (relative to the mount, beginning with "/") was created or linked.
void dornfs_index_added(const char *path);
// Before `path` is unlinked or removed, and after the removal succeeded (removed = true).
struct dornfs_index_removal {
  uint32_t inode = 0;
  bool last_name = false;
};
dornfs_index_removal dornfs_index_removing(const char *path);
void dornfs_index_removed(const dornfs_index_removal &r);
// After `from` was renamed to `to`; `replaced` is what `to` named before (dornfs_index_removing).
void dornfs_index_renamed(const char *to, const dornfs_index_removal &replaced);

// The first inode number >= from (and < term when term is not 0) that exists, with its path below the
// backing directory (absolute). False when there is none. largest receives the largest inode number kept.
bool dornfs_index_next(uint32_t from, uint32_t term, uint32_t *inode, std::string *path, uint32_t *largest);

#endif
