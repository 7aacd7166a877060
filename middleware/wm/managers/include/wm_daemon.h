// What the two workload daemons, shepherd and warden, share: turning into a daemon and waiting for a file
// system to be mounted.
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

#endif
