// Flushing a document to disk before it is handed on (to the ingest coordinator or in a change file).
#ifndef MW_SYNC_INODE_H
#define MW_SYNC_INODE_H

// Opens filename read-only, flushes its data and inode to disk and closes it. Only a regular file is
// flushed: a symbolic link at the name is not followed, and a FIFO or device is neither waited for nor
// flushed. Returns 0, or -1 (traced) when the open, the check or the flush fails. Thread-safe.
int sync_inode(const char *filename);

#endif
