// cx_process.cpp - processes and threads of the portability layer. The toolkit itself uses only
// the process id, the working directory and the thread id; the rest completes the layer.
#include <pthread.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cx_status.h"

pid_t CxProcessGetCurrentID(void) { return getpid(); }

CxStatus CxProcessGetCwd(char *buf, size_t size) {
  if (buf == nullptr || size == 0) return CxStatusError(EINVAL);
  if (getcwd(buf, size) != nullptr) return CxStatusSuccess();
  // The status is read from errno before the buffer is touched; the caller then gets an empty
  // string along with the error.
  CxStatus st = cxErrnoStatus();
  buf[0] = '\0';
  return st;
}

const char *CxProcessGetEnv(const char *name) { return name == nullptr ? nullptr : getenv(name); }

CxStatus CxProcessCreate(pid_t *pid, const char *path, char *const argv[]) {
  if (pid == nullptr || path == nullptr || argv == nullptr) return CxStatusError(EINVAL);
  pid_t child = fork();
  if (child < 0) return cxErrnoStatus();
  if (child == 0) {
    execv(path, argv);
    // execv returns only on failure; _exit leaves the child without running the parent's exit
    // handlers or flushing its copied stdio buffers.
    _exit(127);  // the program could not be run: the shell's convention
  }
  *pid = child;
  return CxStatusSuccess();
}

CxStatus CxProcessWaitFor(pid_t pid, CxProcessStatus *status, bool wait) {
  if (status == nullptr) return CxStatusError(EINVAL);
  *status = CxProcessStatus{0, 0, 0, 0};
  int ws = 0;
  pid_t rc;
  // Retried while a signal interrupts the wait. With wait false and the child still running,
  // waitpid returns 0, and the status stays all zeros with success.
  do rc = waitpid(pid, &ws, wait ? 0 : WNOHANG);
  while (rc < 0 && errno == EINTR);
  if (rc < 0) return cxErrnoStatus();
  if (rc == pid) {
    status->ended = WIFEXITED(ws) || WIFSIGNALED(ws);
    if (WIFEXITED(ws)) status->exitCode = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) {
      status->signaled = 1;
      status->signalNo = WTERMSIG(ws);
    }
  }
  return CxStatusSuccess();
}

CxStatus CxProcessRelease(pid_t *pid) { return pid == nullptr ? CxStatusError(EINVAL) : CxStatusSuccess(); }

// The thread handle is reduced to its low 32 bits.
uint32_t CxThreadGetCurrentID(void) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pthread_self())); }

CxStatus CxThreadCreate(CxThread *thread, size_t stackSize, void *(*start)(void *), void *arg) {
  if (thread == nullptr || start == nullptr) return CxStatusError(EINVAL);
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return CxStatusError(rc);
  // A stack size of 0 keeps the default; a failed setstacksize skips thread creation, and its code
  // is returned.
  if (stackSize != 0) rc = pthread_attr_setstacksize(&attr, stackSize);
  if (rc == 0) rc = pthread_create(thread, &attr, start, arg);
  pthread_attr_destroy(&attr);
  return cxResultStatus(rc);
}

CxStatus CxThreadJoin(CxThread thread) { return cxResultStatus(pthread_join(thread, nullptr)); }

// Sleeps the whole number of seconds nearest to the milliseconds given.
void CxThreadSleep(int milliseconds) {
  if (milliseconds < 0) return;
  // Rounds to the nearest second: 1499 gives 1, 1500 gives 2, and anything under 500 gives no
  // sleep. sleep returns the seconds left when a signal cuts it short, and the loop sleeps those
  // again.
  unsigned seconds = (static_cast<unsigned>(milliseconds) + 500) / 1000;
  while (seconds > 0) seconds = sleep(seconds);
}

void CxThreadYield(void) {}

bool CxHasThreadSupport(void) { return true; }
