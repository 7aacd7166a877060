// fault.h - fault injection of libdorn for tests of the callers' recovery.
//
// Read from the environment once per process, only by libdorn:
//   DORN_FAULT_FCNTL_FAIL_AT=N   the Nth dorn_fcntl call of the process fails ...
//   DORN_FAULT_FCNTL_ERRNO=E     ... with errno E (a number; EIO when unset)
//   DORN_FAULT_FCNTL_EXIT_AT=N   the process ends with _exit(DORN_FAULT_EXIT_STATUS) at the Nth
//                                dorn_fcntl call, before the request is sent, as a crash would
// Calls are counted from 1 across all threads of the process.
#ifndef DORN_FAULT_H
#define DORN_FAULT_H

#define DORN_FAULT_EXIT_STATUS 99

// Counts one dorn_fcntl call. Returns 0 when it may proceed, or the errno it must fail with;
// does not return when the process is to end here.
int dorn_fault_fcntl_call(void);

#endif
