// cx_mutex.cpp - heap-allocated non-recursive mutexes of the portability layer (the toolkit's
// API lock is one). They serialise threads; errors of the thread calls come back as statuses.
#include <pthread.h>
#include <stdlib.h>

#include "cx_status.h"

CxStatus CxMutexCreate(CxMutex *mutex) {
  if (mutex == nullptr) return CxStatusError(EINVAL);
  *mutex = nullptr;
  auto *m = static_cast<pthread_mutex_t *>(malloc(sizeof(pthread_mutex_t)));
  if (m == nullptr) return CxStatusError(ENOMEM);
  int rc = pthread_mutex_init(m, nullptr);
  if (rc != 0) {
    free(m);
    return CxStatusError(rc);
  }
  *mutex = m;
  return CxStatusSuccess();
}

CxStatus CxMutexLock(CxMutex mutex) {
  if (mutex == nullptr) return CxStatusError(EINVAL);
  return cxResultStatus(pthread_mutex_lock(mutex));
}

CxStatus CxMutexUnlock(CxMutex mutex) {
  if (mutex == nullptr) return CxStatusError(EINVAL);
  return cxResultStatus(pthread_mutex_unlock(mutex));
}

CxStatus CxMutexDestroy(CxMutex *mutex) {
  if (mutex == nullptr || *mutex == nullptr) return CxStatusError(EINVAL);
  int rc = pthread_mutex_destroy(*mutex);
  free(*mutex);
  *mutex = nullptr;
  return cxResultStatus(rc);
}
