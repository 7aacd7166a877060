// What the two workload daemons, shepherd and warden, share: turning into a daemon, waiting for a file
// system to be mounted, reading an interval of the workload settings, and the lock files and lock
// directories they make for themselves.
//
// Both daemons never give up on a transient failure: they retry after WM_RETRY_SECONDS, without limit.
// The functions are for the daemons' single thread; they keep no state.
#ifndef WM_DAEMON_H
#define WM_DAEMON_H

// Seconds between two tries of anything a daemon retries: a probe, a lock, a write.
#define WM_RETRY_SECONDS 10

// Detaches the process from its caller: forks (the parent exits 0), starts a new session, forks again (the
// first child exits 0) and puts /dev/null on descriptors 0 to 2 of the grandchild, which returns. Working
// directory, file-creation mask and other descriptors stay. When the first fork fails the process goes on in
// the foreground; when the second fails it goes on as the session leader; both are reported on standard
// error. A failing setsid or /dev/null ends the process with status 1.
void daemonize(void);

// Returns once the file system of path is mounted, as probe_volume_ready tells; asks every
// WM_RETRY_SECONDS seconds until then. Each try is traced at DEBUG_MIN.
void wait_for_dorn_mounted(const char *path);

// Reads the element `element` of the workload settings as a whole unsigned decimal number that fits 32
// bits (get_xml_uint_value). Returns 0 with *result set, or -1 when it cannot be read.
int get_interval(const char *element, unsigned int *result);

// Makes the directories base (its last component) and rest below it, each with mode 0755 when new, and
// checks every one of them: a directory of this process's user that nobody else may write, never a symbolic
// link. The daemons keep their node-local instance locks below MW_NODE_LOCK_DIR this way. 0, or -1 with errno
// set.
int wm_make_own_dirs(const char *base, const char *rest);

// Opens the lock file that a daemon makes for itself at path, making its directories, and tests its lock
// without waiting: 0 taken, 1 held by another process (the descriptor is open in *lock_fd in both cases,
// and the caller keeps it), -1 on error (*lock_fd -1, nothing open). The file is a plain 0600 file of this
// process's user in a directory that nobody else may write (mw_own_lockfile.h): a looser file is replaced,
// a directory others may write is refused, a symbolic link is never followed.
int wm_test_and_get_own_lockfile(const char *path, int *lock_fd);

// As init_lockfile, for a lock file that a daemon makes for itself on the cluster's file systems (warden's
// right-to-run file): opens or creates path as wm_test_and_get_own_lockfile does, without making its
// directory and without a test. Returns the descriptor, or -1 after message 9030.
int wm_init_own_lockfile(const char *path);

#endif
