// Per-document surrogate locks: the lock that serialises every change of one document's retention state.
//
// Each document maps to a lock file "/vemk_utility/surrogate_locks/dm" + "/" + collection mount + "/" +
// bucket, the bucket being the first three hexadecimal digits of the MD5 of the document path, so a
// collection has at most 4096 lock files and documents of one bucket share a lock. The lock is a whole-file
// fcntl write lock (serialising processes on every node) held together with an in-process lock per lock
// file (serialising the threads of one process, which record locks do not). Waiting is unbounded. The lock
// directory of the collection must exist (root's alone, mode 0700); lock files are created and never
// deleted. A lock file is always opened with the process's own identity, also on a thread that has taken on
// another user's file-system identity.
#ifndef RM_LOCKING_H
#define RM_LOCKING_H

// Root of the per-collection lock directories.
#define SURROGATE_LOCK_DIR "/vemk_utility/surrogate_locks/dm"

// Waits for and takes the lock of document fn of collection mount. Returns the descriptor of the locked
// lock file, or -1 (the lock file cannot be opened or locked, messages 9030 or 9020; a NULL argument,
// message 2600).
int procure_exclusive_access(const char *mount, const char *fn);

// Releases the lock taken by procure_exclusive_access: -1 for a descriptor of -1, else 0. The caller then
// closes locked_fd, as with every lock descriptor; by then locked_fd no longer refers to the lock file, so
// closing it cannot drop a lock that another thread has taken since.
int release_exclusive_access(int locked_fd);

#endif
