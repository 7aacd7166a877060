// cx_sem.cpp - System V semaphores of the portability layer: one semaphore per set, used by the
// multi-process file handler to serialise writers of one log file across processes.
//
// Locks are taken with SEM_UNDO, so the system gives a lock back when its holder dies. A new
// set finishes its start-up with a real operation that sets its last-operation time at once:
// a process that finds the set existing waits only until that time is set, never for a first
// lock that may never come.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include "cx_status.h"

namespace {

constexpr int kRetries = 10;            // tries of a lock, readings of a new set's state
constexpr unsigned kRetryPauseSec = 1;  // pause between them

// The kernel leaves this union to the caller.
union semun {
  int val;
  struct semid_ds *buf;
  unsigned short *array;
};

int semOp(int id, short op, short flags) {
  struct sembuf sb = {0, op, flags};
  return semop(id, &sb, 1);
}

// Waits until some process has completed an operation on the set, at most kRetries readings.
CxStatus awaitStarted(int id) {
  for (int i = 0; i < kRetries; ++i) {
    if (i > 0) sleep(kRetryPauseSec);
    struct semid_ds ds;
    union semun arg;
    arg.buf = &ds;
    if (semctl(id, 0, IPC_STAT, arg) != 0) return cxErrnoStatus();
    if (ds.sem_otime != 0) return CxStatusSuccess();
  }
  return CxStatusError(ETIME);
}

}  // namespace

CxStatus CxSemOpen(CxSem *sem, key_t key) {
  if (sem == nullptr) return CxStatusError(EINVAL);
  *sem = -1;
  int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
  if (id >= 0) {
    // The new semaphore starts at 0; raising it to 1 is the operation that completes its
    // start-up (without undo, so the creator's exit does not take it back).
    if (semOp(id, 1, 0) != 0) {
      CxStatus st = cxErrnoStatus();
      semctl(id, 0, IPC_RMID);  // a set that never started would stall every later user
      return st;
    }
    *sem = id;
    return CxStatusSuccess();
  }
  if (errno != EEXIST) return cxErrnoStatus();
  id = semget(key, 1, 0);
  if (id < 0) return cxErrnoStatus();
  CxStatus st = awaitStarted(id);
  if (CxStatusIsSuccess(st)) *sem = id;
  return st;
}

CxStatus CxSemLock(CxSem sem) {
  if (sem < 0) return CxStatusError(EINVAL);
  for (int i = 0; i < kRetries; ++i) {
    if (semOp(sem, -1, SEM_UNDO) == 0) return CxStatusSuccess();
    if (errno != EINTR && errno != ENOSPC) return cxErrnoStatus();
    sleep(kRetryPauseSec);
  }
  return CxStatusError(ETIME);
}

CxStatus CxSemUnlock(CxSem sem) {
  if (sem < 0) return CxStatusError(EINVAL);
  return semOp(sem, 1, SEM_UNDO) == 0 ? CxStatusSuccess() : cxErrnoStatus();
}

// The set itself stays: other processes may still use it.
CxStatus CxSemClose(CxSem *sem) {
  if (sem == nullptr) return CxStatusError(EINVAL);
  *sem = -1;
  return CxStatusSuccess();
}
