// Lock files: whole-file fcntl write locks on files that any program may create.
//
// The cluster file system's lock manager serves these locks to every node, so they serialise processes
// across the cluster. As POSIX record locks they belong to the process: they do not exclude the threads
// of one process, and closing any descriptor of the file in the process drops the process's lock.
// The helpers keep no state and are safe to call from any thread.
#ifndef MW_LOCK_CTL_H
#define MW_LOCK_CTL_H

// Opens lockfile for reading and writing, creating it with mode 0777 (whatever the umask) when missing;
// its directory is never created. Returns the descriptor, or -1 after message 9030.
int init_lockfile(char *lockfile);

// Waits until the whole-file write lock of fd is held; a signal does not end the wait.
// Returns 0, or -1 after message 9020.
int get_lock(int fd);

// Releases the whole-file lock of fd without closing it. Returns 0, or -1 after message 9025.
int release_lock(int fd);

#endif
