// wvx_toolkit.h - the toolkit's process-wide state and its API lock.
//
// One instance per process. Opening and closing the toolkit set the state; the foundations read
// it (the error logger is used only while the toolkit is open). Every public call but the level
// test takes the API lock for its whole duration; internal operations assume it is held.
#ifndef WVX_TOOLKIT_H
#define WVX_TOOLKIT_H

#include "cm_utils.h"

extern bool WVX_TK_ISOPEN;           // opened successfully and not closed since
extern WvxObject WVX_TK_ERROR_LOG;   // "sarvik.errorLogger"; used only while open
extern CxMutex WVX_TK_API_MUTEX;     // the API lock
extern bool WVX_TK_API_MUTEX_EXISTS;

// Status byte of the public calls that return no value of their own.
enum : unsigned char {
  WVX_STATUS_NOT_LOGGABLE = 0,   // the level test failed: nothing was done
  WVX_STATUS_NO_LOCK = 0xFF,     // the API lock could not be taken: nothing was done
};

// Takes the API lock, creating it on first use; a failure is reported as a platform error and
// gives false.
bool wvxApiLock(void);
// Releases the API lock; returns the low byte of the release status ('-' for success) and
// reports a failure as a platform error.
unsigned char wvxApiUnlock(void);
// Destroys the API lock and marks it absent; the status of the destruction.
CxStatus wvxApiLockDestroy(void);

// Runs `fn` under the API lock and returns its result; `failed` when the lock cannot be taken.
template <class R, class F>
R wvxLocked(R failed, F fn) {
  if (!wvxApiLock()) return failed;
  R result = fn();
  wvxApiUnlock();
  return result;
}

#endif
