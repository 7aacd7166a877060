// The commit-and-apply-policy hand-off: a document's inode is flushed, and the document is handed to the
// ingest coordinator arrival_marshal in a one-entry change list, so that the collection's policy is
// applied to it as to a newly ingested document.
//
// Every function returns 0 or -1, traces its failures and logs no message. Reentrant: each hand-off has
// its own list file and command.
#ifndef ATTRFS_HANDOFF_H
#define ATTRFS_HANDOFF_H

#include "mw_sync_inode.h"

#include <sys/types.h>

int get_file_inode(const char *filename, ino_t *inode_num);
// Writes the change-list entry "%08llx:%08lx:%d!%s\n" (inode, generation 0, path length, path).
int generate_clog_entry(int clog_fd, const char *fn, ino_t inode_num);
// Runs arrival_marshal with col_mnt and a list file holding path's entry; 0 when it exits with 0.
int apply_retention(char *col_mnt, const char *path);

#endif
