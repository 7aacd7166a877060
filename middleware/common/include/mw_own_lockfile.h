// Lock files that belong to the program that locks them: plain files of the process's own user, mode 0600,
// in a directory that nobody else may write.
//
// A whole-file write lock is kept out by any other lock on the file, and a read lock needs no more than a
// read-only descriptor. A program that waits for (or gives up at) such a lock therefore keeps it on a file
// that no other user can open. A file found looser (left by an earlier version, or made by someone else) is
// not trusted: a fresh file is put in its place by rename, so that descriptors others already hold, and the
// locks on them, stay with the old file. A caller that takes a lock checks afterwards that the name still
// names the locked file (mw_names_open_file) and opens it again when it does not.
//
// The functions keep no state and are safe to call from any thread; they never follow a symbolic link at
// the lock file's name.
#ifndef MW_OWN_LOCKFILE_H
#define MW_OWN_LOCKFILE_H

// Opens the lock file `name` in the directory dir_fd for reading and writing, creating it when missing, or
// putting a fresh file in place of anything at the name that is not a plain 0600 file of this user. One
// exception: a file of this user that only others' read bits make looser, and whose write lock a process is
// holding (only processes of this user can hold one), is returned as it is, since replacing it would let a
// second holder in; it is replaced at an open that finds it free. The descriptor, or -1 with errno.
int mw_open_own_lockfile_at(int dir_fd, const char *name);

// Opens the directory dir (not through a symbolic link at its last component) when it belongs to this
// process's user or to root and neither its group nor others may write it. The descriptor, or -1 with errno
// (EPERM for a directory that others may write).
int mw_open_closed_dir(const char *dir);

// mw_open_own_lockfile_at for a path, whose directory must pass mw_open_closed_dir. -1 with errno.
int mw_open_own_lockfile(const char *path);

// Whether the name `name` in dir_fd (a link not followed) names the file open on fd: 1 yes, 0 no.
int mw_names_open_file(int dir_fd, const char *name, int fd);

// mw_names_open_file for a path: 1 yes, 0 no (also when its directory cannot be opened).
int mw_path_names_open_file(const char *path, int fd);

#endif
