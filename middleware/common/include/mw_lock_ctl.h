// Lock files: whole-file fcntl write locks on files of the locking program's own user.
//
// The cluster file system's lock manager serves these locks to every node, so they serialise processes
// across the cluster. As POSIX record locks they belong to the process: they do not exclude the threads
// of one process, and closing any descriptor of the file in the process drops the process's lock.
// The helpers keep no state and are safe to call from any thread.
#ifndef MW_LOCK_CTL_H
#define MW_LOCK_CTL_H

// Opens lockfile for reading and writing, creating it with mode 0600 (whatever the umask) when missing, and
// narrowing a looser one of this process's user to 0600; its directory is never created. Returns the
// descriptor, or -1 after message 9030.
int init_lockfile(char *lockfile);

// Waits until the whole-file write lock of fd is held; a signal does not end the wait.
// Returns 0, or -1 after message 9020.
int get_lock(int fd);

// Releases the whole-file lock of fd without closing it. Returns 0, or -1 after message 9025.
int release_lock(int fd);

// The two lock tests never wait. A process that finds the lock held may wait for it with get_lock on the
// descriptor it was given, or test again later.

// Tries to take the whole-file write lock of fd without waiting. Returns 0 when this process now holds it,
// 1 when another process holds a conflicting lock, -1 after message 9020 on any other error.
int test_and_get_lock(int fd);

// Opens or creates the lock file orig_filename (making its directory part, as `mkdir -p` would, when the
// path has a slash after its first character) and tests its lock. Returns 0 (lock taken) or 1 (held by
// another process) with an open descriptor in *lock_fd, which the caller keeps and closes; -1 on error,
// with *lock_fd -1 and no descriptor open (messages 9000, 9005, 9010 or 9015).
int test_and_get_lockfile(const char *orig_filename, int *lock_fd);

#endif
