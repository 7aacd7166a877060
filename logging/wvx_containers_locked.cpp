// wvx_containers_locked.cpp - the public forms of the containers of strings, class records,
// configuration nodes and parameters: each takes the API lock around its lock-free
// wvxIntl twin (wvx_containers.h).
#include "wvx_containers.h"
#include "wvx_toolkit.h"

// Each public call here is one wvxLocked call, given the result type, a value of that type
// matching the family's empty answer (nullptr for pointers and iterators, false for bools), and a
// lambda that calls the lock-free wvxIntl twin with the arguments captured by reference.
WvxStringGroup *WvxAllocStringGroup(void) {
  return wvxLocked<WvxStringGroup *>(nullptr, [&] { return wvxIntlAllocStringGroup(); });
}

// The twin gives nothing back, so the lambda answers true only to give wvxLocked<bool> a result;
// that result and the false beside it never reach the caller.
void WvxFreeStringGroup(WvxStringGroup *group) {
  wvxLocked<bool>(false, [&] { wvxIntlFreeStringGroup(group); return true; });
}

// The bool the caller gets is the one wvxLocked hands back from the lambda, which returns the
// twin's answer unchanged.
bool WvxStringGroupAdd(WvxStringGroup *group, const char *s) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringGroupAdd(group, s); });
}

bool WvxStringGroupRem(WvxStringGroup *group, const char *s) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringGroupRem(group, s); });
}

// An iterator is a handle compared with nullptr, as the dispatch loop over listener groups does;
// the lock covers only its creation, and each later HasNext, Next, Get or Rem call takes the lock
// again on its own.
WvxIterator WvxStringGroupIterator(WvxStringGroup *group) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringGroupIterator(group); });
}

// Because the lock is released between calls, a loop of HasNext, Next and Get is not one locked
// step; another thread using the same group through these calls may change it between two steps of
// the walk.
bool WvxStringGroupIterHasNext(WvxIterator it) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringGroupIterHasNext(it); });
}

WvxIterator WvxStringGroupIterNext(WvxIterator it) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringGroupIterNext(it); });
}

char *WvxStringGroupIterGet(WvxIterator it) {
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlStringGroupIterGet(it); });
}

// Removal through an iterator answers an iterator rather than a bool, so its empty value given to
// wvxLocked is nullptr like Next's.
WvxIterator WvxStringGroupIterRem(WvxIterator it) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringGroupIterRem(it); });
}

// The class-record map follows the string group's pattern with keyed access: Put, Get, HasKey and
// Rem each take the key as a C string, and its iterator yields key and value through two separate
// calls.
WvxStringToObjClassMap *WvxAllocStringToObjClassMap(void) {
  return wvxLocked<WvxStringToObjClassMap *>(nullptr, [&] { return wvxIntlAllocStringToObjClassMap(); });
}

void WvxFreeStringToObjClassMap(WvxStringToObjClassMap *map) {
  wvxLocked<bool>(false, [&] { wvxIntlFreeStringToObjClassMap(map); return true; });
}

// The whole copy is made inside one locked call, so no other public call on the map can run
// partway through it.
WvxStringToObjClassMap *WvxCopyStringToObjClassMap(WvxStringToObjClassMap *map) {
  return wvxLocked<WvxStringToObjClassMap *>(nullptr, [&] { return wvxIntlCopyStringToObjClassMap(map); });
}

bool WvxStringToObjClassMapRem(WvxStringToObjClassMap *map, const char *key) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjClassMapRem(map, key); });
}

bool WvxStringToObjClassMapPut(WvxStringToObjClassMap *map, const char *key, WvxObjClass *cls) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjClassMapPut(map, key, cls); });
}

WvxObjClass *WvxStringToObjClassMapGet(WvxStringToObjClassMap *map, const char *key) {
  return wvxLocked<WvxObjClass *>(nullptr, [&] { return wvxIntlStringToObjClassMapGet(map, key); });
}

// HasKey and Get are separate locked calls, so a HasKey test made before a Get does not keep the
// entry from being removed in between.
bool WvxStringToObjClassMapHasKey(WvxStringToObjClassMap *map, const char *key) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjClassMapHasKey(map, key); });
}

WvxIterator WvxStringToObjClassMapIterator(WvxStringToObjClassMap *map) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringToObjClassMapIterator(map); });
}

bool WvxStringToObjClassMapIterHasNext(WvxIterator it) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjClassMapIterHasNext(it); });
}

WvxIterator WvxStringToObjClassMapIterNext(WvxIterator it) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringToObjClassMapIterNext(it); });
}

// The key and the value of one entry come from two locked calls, so reading both is not atomic
// with respect to other threads.
char *WvxStringToObjClassMapIterGetKey(WvxIterator it) {
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlStringToObjClassMapIterGetKey(it); });
}

WvxObjClass *WvxStringToObjClassMapIterGetVal(WvxIterator it) {
  return wvxLocked<WvxObjClass *>(nullptr, [&] { return wvxIntlStringToObjClassMapIterGetVal(it); });
}

// This map has the same members as the class-record map, with both key and value as C strings: Put
// takes the value as const char * and Get answers char *.
WvxStringToStringMap *WvxAllocStringToStringMap(void) {
  return wvxLocked<WvxStringToStringMap *>(nullptr, [&] { return wvxIntlAllocStringToStringMap(); });
}

void WvxFreeStringToStringMap(WvxStringToStringMap *map) {
  wvxLocked<bool>(false, [&] { wvxIntlFreeStringToStringMap(map); return true; });
}

WvxStringToStringMap *WvxCopyStringToStringMap(WvxStringToStringMap *map) {
  return wvxLocked<WvxStringToStringMap *>(nullptr, [&] { return wvxIntlCopyStringToStringMap(map); });
}

bool WvxStringToStringMapRem(WvxStringToStringMap *map, const char *key) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToStringMapRem(map, key); });
}

bool WvxStringToStringMapPut(WvxStringToStringMap *map, const char *key, const char *value) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToStringMapPut(map, key, value); });
}

char *WvxStringToStringMapGet(WvxStringToStringMap *map, const char *key) {
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlStringToStringMapGet(map, key); });
}

bool WvxStringToStringMapHasKey(WvxStringToStringMap *map, const char *key) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToStringMapHasKey(map, key); });
}

WvxIterator WvxStringToStringMapIterator(WvxStringToStringMap *map) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringToStringMapIterator(map); });
}

bool WvxStringToStringMapIterHasNext(WvxIterator it) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToStringMapIterHasNext(it); });
}

WvxIterator WvxStringToStringMapIterNext(WvxIterator it) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringToStringMapIterNext(it); });
}

char *WvxStringToStringMapIterGetKey(WvxIterator it) {
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlStringToStringMapIterGetKey(it); });
}

char *WvxStringToStringMapIterGetVal(WvxIterator it) {
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlStringToStringMapIterGetVal(it); });
}

// A third keyed map, holding configuration nodes; its members mirror those of the other two maps
// one for one, each wrapped in the same way.
WvxStringToObjCfgMap *WvxAllocStringToObjCfgMap(void) {
  return wvxLocked<WvxStringToObjCfgMap *>(nullptr, [&] { return wvxIntlAllocStringToObjCfgMap(); });
}

void WvxFreeStringToObjCfgMap(WvxStringToObjCfgMap *map) {
  wvxLocked<bool>(false, [&] { wvxIntlFreeStringToObjCfgMap(map); return true; });
}

WvxStringToObjCfgMap *WvxCopyStringToObjCfgMap(WvxStringToObjCfgMap *map) {
  return wvxLocked<WvxStringToObjCfgMap *>(nullptr, [&] { return wvxIntlCopyStringToObjCfgMap(map); });
}

bool WvxStringToObjCfgMapRem(WvxStringToObjCfgMap *map, const char *key) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjCfgMapRem(map, key); });
}

bool WvxStringToObjCfgMapPut(WvxStringToObjCfgMap *map, const char *key, WvxObjCfg *cfg) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjCfgMapPut(map, key, cfg); });
}

WvxObjCfg *WvxStringToObjCfgMapGet(WvxStringToObjCfgMap *map, const char *key) {
  return wvxLocked<WvxObjCfg *>(nullptr, [&] { return wvxIntlStringToObjCfgMapGet(map, key); });
}

bool WvxStringToObjCfgMapHasKey(WvxStringToObjCfgMap *map, const char *key) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjCfgMapHasKey(map, key); });
}

WvxIterator WvxStringToObjCfgMapIterator(WvxStringToObjCfgMap *map) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringToObjCfgMapIterator(map); });
}

bool WvxStringToObjCfgMapIterHasNext(WvxIterator it) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringToObjCfgMapIterHasNext(it); });
}

WvxIterator WvxStringToObjCfgMapIterNext(WvxIterator it) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringToObjCfgMapIterNext(it); });
}

char *WvxStringToObjCfgMapIterGetKey(WvxIterator it) {
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlStringToObjCfgMapIterGetKey(it); });
}

WvxObjCfg *WvxStringToObjCfgMapIterGetVal(WvxIterator it) {
  return wvxLocked<WvxObjCfg *>(nullptr, [&] { return wvxIntlStringToObjCfgMapIterGetVal(it); });
}

// A string list has no keyed lookup: it grows by Append and is read or shortened only through its
// iterator, with Sort reordering it.
WvxStringList *WvxAllocStringList(void) {
  return wvxLocked<WvxStringList *>(nullptr, [&] { return wvxIntlAllocStringList(); });
}

void WvxFreeStringList(WvxStringList *list) {
  wvxLocked<bool>(false, [&] { wvxIntlFreeStringList(list); return true; });
}

WvxStringList *WvxCopyStringList(WvxStringList *list) {
  return wvxLocked<WvxStringList *>(nullptr, [&] { return wvxIntlCopyStringList(list); });
}

bool WvxStringListAppend(WvxStringList *list, const char *s) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringListAppend(list, s); });
}

// The comparison function is passed into the twin inside the locked call, so whenever the sort
// calls it, it runs while the API lock is held.
void WvxSortStringList(WvxStringList *list, WvxCompareFn compare) {
  wvxLocked<bool>(false, [&] { wvxIntlSortStringList(list, compare); return true; });
}

WvxIterator WvxStringListIterator(WvxStringList *list) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringListIterator(list); });
}

bool WvxStringListIterHasNext(WvxIterator it) {
  return wvxLocked<bool>(false, [&] { return wvxIntlStringListIterHasNext(it); });
}

WvxIterator WvxStringListIterNext(WvxIterator it) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringListIterNext(it); });
}

char *WvxStringListIterGet(WvxIterator it) {
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlStringListIterGet(it); });
}

WvxIterator WvxStringListIterRem(WvxIterator it) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringListIterRem(it); });
}

// A list of typed WvxParm values; the event reader appends to lists of this kind through the
// lock-free wvxIntlParmListAppend, because events are built while the API lock is already held.
WvxParmList *WvxAllocParmList(void) {
  return wvxLocked<WvxParmList *>(nullptr, [&] { return wvxIntlAllocParmList(); });
}

void WvxFreeParmList(WvxParmList *list) {
  wvxLocked<bool>(false, [&] { wvxIntlFreeParmList(list); return true; });
}

WvxParmList *WvxCopyParmList(WvxParmList *list) {
  return wvxLocked<WvxParmList *>(nullptr, [&] { return wvxIntlCopyParmList(list); });
}

// The parameter is handed over by address; by the event reader's rule, a string parameter's text
// is copied by whoever stores it.
bool WvxParmListAppend(WvxParmList *list, const WvxParm *parm) {
  return wvxLocked<bool>(false, [&] { return wvxIntlParmListAppend(list, parm); });
}

// As with the string list, any calls the sort makes to the comparison function run while the API
// lock is held.
void WvxSortParmList(WvxParmList *list, WvxCompareFn compare) {
  wvxLocked<bool>(false, [&] { wvxIntlSortParmList(list, compare); return true; });
}

WvxIterator WvxParmListIterator(WvxParmList *list) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlParmListIterator(list); });
}

bool WvxParmListIterHasNext(WvxIterator it) {
  return wvxLocked<bool>(false, [&] { return wvxIntlParmListIterHasNext(it); });
}

// Advancing is its own locked call, separate from the Get that reads the element it reaches.
WvxIterator WvxParmListIterNext(WvxIterator it) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlParmListIterNext(it); });
}

WvxParm *WvxParmListIterGet(WvxIterator it) {
  return wvxLocked<WvxParm *>(nullptr, [&] { return wvxIntlParmListIterGet(it); });
}

// Like the other removals through an iterator, this answers the iterator to go on with, and
// nullptr is the empty value given to wvxLocked.
WvxIterator WvxParmListIterRem(WvxIterator it) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlParmListIterRem(it); });
}
