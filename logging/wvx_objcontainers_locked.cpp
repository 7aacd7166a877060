// wvx_objcontainers_locked.cpp - the public forms of the listener groups and object maps: each
// takes the API lock around its lock-free wvxIntl twin (wvx_containers.h).
#include "wvx_containers.h"
#include "wvx_toolkit.h"

WvxListenerGroup *WvxAllocListenerGroup(void) {
  // Each wrapper returns its listed failure value (NULL, false) when the lock is not taken, and
  // otherwise whatever its twin returns.
  return wvxLocked<WvxListenerGroup *>(nullptr, [&] { return wvxIntlAllocListenerGroup(); });
}

void WvxFreeListenerGroup(WvxListenerGroup *group) {
  // The lambda's bool only satisfies the template; nothing is reported back to the caller.
  wvxLocked<bool>(false, [&] { wvxIntlFreeListenerGroup(group); return true; });
}

bool WvxListenerGroupAdd(WvxListenerGroup *group, WvxObject obj) {
  return wvxLocked<bool>(false, [&] { return wvxIntlListenerGroupAdd(group, obj); });
}

bool WvxListenerGroupRem(WvxListenerGroup *group, WvxObject obj) {
  return wvxLocked<bool>(false, [&] { return wvxIntlListenerGroupRem(group, obj); });
}

WvxIterator WvxListenerGroupIterator(WvxListenerGroup *group) {
  // Only the fetch of the first link is locked; each later HasNext, Next or Get takes the lock
  // again, so the lock is not held between steps.
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlListenerGroupIterator(group); });
}

bool WvxListenerGroupIterHasNext(WvxIterator it) {
  // This takes the lock just to test the iterator for NULL.
  return wvxLocked<bool>(false, [&] { return wvxIntlListenerGroupIterHasNext(it); });
}

WvxIterator WvxListenerGroupIterNext(WvxIterator it) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlListenerGroupIterNext(it); });
}

WvxObject WvxListenerGroupIterGet(WvxIterator it) {
  // The caller gets a reference of its own and must release it.
  return wvxLocked<WvxObject>(nullptr, [&] { return wvxIntlListenerGroupIterGet(it); });
}

WvxIterator WvxListenerGroupIterRem(WvxIterator it) {
  // Unlinks the current element and drops the group's reference to it.
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlListenerGroupIterRem(it); });
}

WvxStringToObjMap *WvxAllocStringToObjMap(void) {
  return wvxLocked<WvxStringToObjMap *>(nullptr, [&] { return wvxIntlAllocStringToObjMap(); });
}

void WvxFreeStringToObjMap(WvxStringToObjMap *map) {
  wvxLocked<bool>(false, [&] { wvxIntlFreeStringToObjMap(map); return true; });
}

WvxStringToObjMap *WvxCopyStringToObjMap(WvxStringToObjMap *map) {
  // The whole copy runs under one lock hold, so the source map cannot change partway through.
  return wvxLocked<WvxStringToObjMap *>(nullptr, [&] { return wvxIntlCopyStringToObjMap(map); });
}

bool WvxStringToObjMapRem(WvxStringToObjMap *map, const char *key) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjMapRem(map, key); });
}

bool WvxStringToObjMapPut(WvxStringToObjMap *map, const char *key, WvxObject obj) {
  // Takes the map's reference before the old value is dropped, so re-putting the same object under
  // its own key keeps it alive.
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjMapPut(map, key, obj); });
}

WvxObject WvxStringToObjMapGet(WvxStringToObjMap *map, const char *key) {
  // The caller gets a reference of its own and must release it.
  return wvxLocked<WvxObject>(nullptr, [&] { return wvxIntlStringToObjMapGet(map, key); });
}

bool WvxStringToObjMapHasKey(WvxStringToObjMap *map, const char *key) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjMapHasKey(map, key); });
}

WvxIterator WvxStringToObjMapIterator(WvxStringToObjMap *map) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringToObjMapIterator(map); });
}

bool WvxStringToObjMapIterHasNext(WvxIterator it) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjMapIterHasNext(it); });
}

WvxIterator WvxStringToObjMapIterNext(WvxIterator it) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringToObjMapIterNext(it); });
}

char *WvxStringToObjMapIterGetKey(WvxIterator it) {
  // Returns a copy of the key that the caller owns.
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlStringToObjMapIterGetKey(it); });
}

WvxObject WvxStringToObjMapIterGetVal(WvxIterator it) {
  // The caller gets a reference of its own and must release it.
  return wvxLocked<WvxObject>(nullptr, [&] { return wvxIntlStringToObjMapIterGetVal(it); });
}
