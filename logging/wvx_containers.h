// wvx_containers.h - the toolkit's linked containers: layout and lock-free (wvxIntl) operations.
//
// Every container is a doubly linked chain in the order elements were added; lookups are linear
// (the toolkit's containers hold few entries). A link knows its chain, so an iterator, which is
// simply the current link, can remove its own element. The wvxIntl forms assume the caller holds
// the API lock where it matters; the public Wvx forms in cm_utils.h take it themselves. Not
// thread-safe by themselves.
#ifndef WVX_CONTAINERS_H
#define WVX_CONTAINERS_H

#include "cm_utils.h"

struct wvxChain;

struct wvxLink {
  wvxLink *next;
  wvxLink *prev;
  void *elem;        // string, object, class record, node or parameter; a map's value
  char *key;         // maps only: owned copy of the key
  wvxChain *owner;   // the chain the link belongs to
};

struct wvxChain {
  wvxLink *first;
  wvxLink *last;
  int count;
};

// The chain operations every member is built on. `drop` is what removing an element does to it
// (free a copy, release a reference, nothing for class records).
typedef void (*wvxDropFn)(void *elem);
wvxChain *wvxChainInit(wvxChain *chain);
void wvxChainClear(wvxChain *chain, wvxDropFn drop);
// Appends a link holding `key` (an owned copy or NULL) and `elem`; NULL when memory runs out,
// and then the caller still owns both.
wvxLink *wvxChainAppend(wvxChain *chain, char *key, void *elem);
// Unlinks and frees the link, dropping its element and key; returns the next link.
wvxLink *wvxChainUnlink(wvxLink *link, wvxDropFn drop);
wvxLink *wvxChainFindKey(wvxChain *chain, const char *key);
wvxLink *wvxChainAt(wvxChain *chain, int index);
bool wvxChainSort(wvxChain *chain, WvxCompareFn compare);

struct WvxListenerGroup { wvxChain chain; };
struct WvxStringGroup { wvxChain chain; };
struct WvxStringToObjClassMap { wvxChain chain; };
struct WvxStringToObjMap { wvxChain chain; };
struct WvxStringToStringMap { wvxChain chain; };
struct WvxStringToObjCfgMap { wvxChain chain; };
struct WvxStringList { wvxChain chain; };
struct WvxParmList { wvxChain chain; };

WvxListenerGroup *wvxIntlAllocListenerGroup(void);
void wvxIntlFreeListenerGroup(WvxListenerGroup *group);
bool wvxIntlListenerGroupAdd(WvxListenerGroup *group, WvxObject obj);
bool wvxIntlListenerGroupRem(WvxListenerGroup *group, WvxObject obj);
WvxIterator wvxIntlListenerGroupIterator(WvxListenerGroup *group);
bool wvxIntlListenerGroupIterHasNext(WvxIterator it);
WvxIterator wvxIntlListenerGroupIterNext(WvxIterator it);
WvxObject wvxIntlListenerGroupIterGet(WvxIterator it);
WvxIterator wvxIntlListenerGroupIterRem(WvxIterator it);

WvxStringGroup *wvxIntlAllocStringGroup(void);
void wvxIntlFreeStringGroup(WvxStringGroup *group);
bool wvxIntlStringGroupAdd(WvxStringGroup *group, const char *s);
bool wvxIntlStringGroupRem(WvxStringGroup *group, const char *s);
WvxIterator wvxIntlStringGroupIterator(WvxStringGroup *group);
bool wvxIntlStringGroupIterHasNext(WvxIterator it);
WvxIterator wvxIntlStringGroupIterNext(WvxIterator it);
char *wvxIntlStringGroupIterGet(WvxIterator it);
WvxIterator wvxIntlStringGroupIterRem(WvxIterator it);

WvxStringToObjClassMap *wvxIntlAllocStringToObjClassMap(void);
void wvxIntlFreeStringToObjClassMap(WvxStringToObjClassMap *map);
WvxStringToObjClassMap *wvxIntlCopyStringToObjClassMap(WvxStringToObjClassMap *map);
bool wvxIntlStringToObjClassMapRem(WvxStringToObjClassMap *map, const char *key);
bool wvxIntlStringToObjClassMapPut(WvxStringToObjClassMap *map, const char *key, WvxObjClass *cls);
WvxObjClass *wvxIntlStringToObjClassMapGet(WvxStringToObjClassMap *map, const char *key);
bool wvxIntlStringToObjClassMapHasKey(WvxStringToObjClassMap *map, const char *key);
WvxIterator wvxIntlStringToObjClassMapIterator(WvxStringToObjClassMap *map);
bool wvxIntlStringToObjClassMapIterHasNext(WvxIterator it);
WvxIterator wvxIntlStringToObjClassMapIterNext(WvxIterator it);
char *wvxIntlStringToObjClassMapIterGetKey(WvxIterator it);
WvxObjClass *wvxIntlStringToObjClassMapIterGetVal(WvxIterator it);

WvxStringToObjMap *wvxIntlAllocStringToObjMap(void);
void wvxIntlFreeStringToObjMap(WvxStringToObjMap *map);
WvxStringToObjMap *wvxIntlCopyStringToObjMap(WvxStringToObjMap *map);
bool wvxIntlStringToObjMapRem(WvxStringToObjMap *map, const char *key);
bool wvxIntlStringToObjMapPut(WvxStringToObjMap *map, const char *key, WvxObject obj);
WvxObject wvxIntlStringToObjMapGet(WvxStringToObjMap *map, const char *key);
bool wvxIntlStringToObjMapHasKey(WvxStringToObjMap *map, const char *key);
WvxIterator wvxIntlStringToObjMapIterator(WvxStringToObjMap *map);
bool wvxIntlStringToObjMapIterHasNext(WvxIterator it);
WvxIterator wvxIntlStringToObjMapIterNext(WvxIterator it);
char *wvxIntlStringToObjMapIterGetKey(WvxIterator it);
WvxObject wvxIntlStringToObjMapIterGetVal(WvxIterator it);

WvxStringToStringMap *wvxIntlAllocStringToStringMap(void);
void wvxIntlFreeStringToStringMap(WvxStringToStringMap *map);
WvxStringToStringMap *wvxIntlCopyStringToStringMap(WvxStringToStringMap *map);
bool wvxIntlStringToStringMapRem(WvxStringToStringMap *map, const char *key);
bool wvxIntlStringToStringMapPut(WvxStringToStringMap *map, const char *key, const char *value);
char *wvxIntlStringToStringMapGet(WvxStringToStringMap *map, const char *key);
bool wvxIntlStringToStringMapHasKey(WvxStringToStringMap *map, const char *key);
WvxIterator wvxIntlStringToStringMapIterator(WvxStringToStringMap *map);
bool wvxIntlStringToStringMapIterHasNext(WvxIterator it);
WvxIterator wvxIntlStringToStringMapIterNext(WvxIterator it);
char *wvxIntlStringToStringMapIterGetKey(WvxIterator it);
char *wvxIntlStringToStringMapIterGetVal(WvxIterator it);

WvxStringToObjCfgMap *wvxIntlAllocStringToObjCfgMap(void);
void wvxIntlFreeStringToObjCfgMap(WvxStringToObjCfgMap *map);
WvxStringToObjCfgMap *wvxIntlCopyStringToObjCfgMap(WvxStringToObjCfgMap *map);
bool wvxIntlStringToObjCfgMapRem(WvxStringToObjCfgMap *map, const char *key);
bool wvxIntlStringToObjCfgMapPut(WvxStringToObjCfgMap *map, const char *key, WvxObjCfg *cfg);
WvxObjCfg *wvxIntlStringToObjCfgMapGet(WvxStringToObjCfgMap *map, const char *key);
bool wvxIntlStringToObjCfgMapHasKey(WvxStringToObjCfgMap *map, const char *key);
WvxIterator wvxIntlStringToObjCfgMapIterator(WvxStringToObjCfgMap *map);
bool wvxIntlStringToObjCfgMapIterHasNext(WvxIterator it);
WvxIterator wvxIntlStringToObjCfgMapIterNext(WvxIterator it);
char *wvxIntlStringToObjCfgMapIterGetKey(WvxIterator it);
WvxObjCfg *wvxIntlStringToObjCfgMapIterGetVal(WvxIterator it);

WvxStringList *wvxIntlAllocStringList(void);
void wvxIntlFreeStringList(WvxStringList *list);
WvxStringList *wvxIntlCopyStringList(WvxStringList *list);
bool wvxIntlStringListAppend(WvxStringList *list, const char *s);
void wvxIntlSortStringList(WvxStringList *list, WvxCompareFn compare);
WvxIterator wvxIntlStringListIterator(WvxStringList *list);
bool wvxIntlStringListIterHasNext(WvxIterator it);
WvxIterator wvxIntlStringListIterNext(WvxIterator it);
char *wvxIntlStringListIterGet(WvxIterator it);
WvxIterator wvxIntlStringListIterRem(WvxIterator it);

WvxParmList *wvxIntlAllocParmList(void);
void wvxIntlFreeParmList(WvxParmList *list);
WvxParmList *wvxIntlCopyParmList(WvxParmList *list);
bool wvxIntlParmListAppend(WvxParmList *list, const WvxParm *parm);
void wvxIntlSortParmList(WvxParmList *list, WvxCompareFn compare);
WvxIterator wvxIntlParmListIterator(WvxParmList *list);
bool wvxIntlParmListIterHasNext(WvxIterator it);
WvxIterator wvxIntlParmListIterNext(WvxIterator it);
WvxParm *wvxIntlParmListIterGet(WvxIterator it);
WvxIterator wvxIntlParmListIterRem(WvxIterator it);

#endif
