// wvx_toolkit.cpp - the toolkit's process-wide state and its API lock. The lock is created on the
// first call that needs it; that first call (in practice WvxOpenToolkit) must come before other
// threads use the toolkit.
#include "wvx_msg.h"
#include "wvx_toolkit.h"

bool WVX_TK_ISOPEN = false;
WvxObject WVX_TK_ERROR_LOG = nullptr;
CxMutex WVX_TK_API_MUTEX = nullptr;
bool WVX_TK_API_MUTEX_EXISTS = false;

bool wvxApiLock(void) {
  if (!WVX_TK_API_MUTEX_EXISTS) {
    CxStatus st = CxMutexCreate(&WVX_TK_API_MUTEX);
    if (!CxStatusIsSuccess(st)) {
      WvxReportPlatformErr(st);
      return false;
    }
    WVX_TK_API_MUTEX_EXISTS = true;
  }
  CxStatus st = CxMutexLock(WVX_TK_API_MUTEX);
  if (CxStatusIsSuccess(st)) return true;
  WvxReportPlatformErr(st);
  return false;
}

unsigned char wvxApiUnlock(void) {
  CxStatus st = CxMutexUnlock(WVX_TK_API_MUTEX);
  if (!CxStatusIsSuccess(st)) WvxReportPlatformErr(st);
  return static_cast<unsigned char>(st & 0xFF);
}

CxStatus wvxApiLockDestroy(void) {
  if (!WVX_TK_API_MUTEX_EXISTS) return CxStatusSuccess();
  CxStatus st = CxMutexDestroy(&WVX_TK_API_MUTEX);
  WVX_TK_API_MUTEX_EXISTS = false;
  return st;
}
