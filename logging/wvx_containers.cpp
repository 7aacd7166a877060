// wvx_containers.cpp - the container members that hold strings, class records, configuration
// nodes and parameters (the object-holding members are in wvx_objcontainers.cpp). These are the
// lock-free wvxIntl forms; GetLink, GetIndex and RemLink have public names and never lock.
#include <string.h>

#include "wvx_config.h"
#include "wvx_containers_impl.h"
#include "wvx_event.h"

namespace {

// These drop functions say what removing an element does. Strings are freed, a configuration node
// loses one reference and may survive, and a parameter is freed with WvxFreeParm.
void dropString(void *s) { PlkMemoryFree(s); }
void dropCfg(void *c) { wvxIntlReleaseObjCfg(static_cast<WvxObjCfg *>(c)); }
void dropParm(void *p) { WvxFreeParm(static_cast<WvxParm *>(p)); }

// This is a linear strcmp scan that returns the first link whose string matches. A nullptr chain
// or string gives nullptr.
wvxLink *findString(wvxChain *chain, const char *s) {
  if (chain == nullptr || s == nullptr) return nullptr;
  for (wvxLink *l = chain->first; l != nullptr; l = l->next)
    if (strcmp(static_cast<const char *>(l->elem), s) == 0) return l;
  return nullptr;
}

// Appends an owned copy of a string.
bool appendStringCopy(wvxChain *chain, const char *key, const char *s) {
  // A nullptr key or string is stored as nullptr without a copy. Because a failed append leaves
  // both copies with the caller, they are freed here.
  char *k = nullptr, *v = nullptr;
  if ((key != nullptr && (k = PlkStringDup(key)) == nullptr) || (s != nullptr && (v = PlkStringDup(s)) == nullptr) ||
      wvxChainAppend(chain, k, v) == nullptr) {
    PlkMemoryFree(k);
    PlkMemoryFree(v);
    return false;
  }
  return true;
}

}  // namespace

// ---- WvxStringGroup -----------------------------------------------------------------------

WvxStringGroup *wvxIntlAllocStringGroup(void) { return wvxNewContainer<WvxStringGroup>(); }
void wvxIntlFreeStringGroup(WvxStringGroup *group) { wvxDeleteContainer(group, dropString); }

bool wvxIntlStringGroupAdd(WvxStringGroup *group, const char *s) {
  // A string already present is refused, so a group never holds duplicates. A false result can
  // therefore mean a duplicate or nullptr input as well as a failed allocation.
  if (group == nullptr || s == nullptr || findString(&group->chain, s) != nullptr) return false;
  return appendStringCopy(&group->chain, nullptr, s);
}

bool wvxIntlStringGroupRem(WvxStringGroup *group, const char *s) {
  wvxLink *l = findString(wvxChainOf(group), s);
  if (l == nullptr) return false;
  wvxChainUnlink(l, dropString);
  return true;
}

// This returns the group's own link, not a copy, so it stays valid only until that element is
// removed.
WvxIterator WvxStringGroupGetLink(WvxStringGroup *group, const char *s) { return findString(wvxChainOf(group), s); }
WvxIterator wvxIntlStringGroupIterator(WvxStringGroup *group) { return wvxIterFirst(wvxChainOf(group)); }
bool wvxIntlStringGroupIterHasNext(WvxIterator it) { return it != nullptr; }
WvxIterator wvxIntlStringGroupIterNext(WvxIterator it) { return it == nullptr ? nullptr : it->next; }
// The caller receives a fresh copy and must free it; the group keeps its own string.
char *wvxIntlStringGroupIterGet(WvxIterator it) { return it == nullptr ? nullptr : PlkStringDup(static_cast<char *>(it->elem)); }
// The unlink returns the following link, so a loop can go on from the returned iterator after
// removing the current element.
WvxIterator wvxIntlStringGroupIterRem(WvxIterator it) { return wvxChainUnlink(it, dropString); }

// ---- WvxStringToObjClassMap: class records are lent, never copied or freed -----------------

WvxStringToObjClassMap *wvxIntlAllocStringToObjClassMap(void) {
  return wvxNewContainer<WvxStringToObjClassMap>();
}
// A nullptr drop leaves every class record alive; freeRegistries frees them itself.
void wvxIntlFreeStringToObjClassMap(WvxStringToObjClassMap *map) { wvxDeleteContainer(map, nullptr); }

// The copy shares the same class records as the source, not copies of them. If any put fails, the
// partial copy is freed and nullptr is returned; the loop condition stops on that nullptr.
WvxStringToObjClassMap *wvxIntlCopyStringToObjClassMap(WvxStringToObjClassMap *map) {
  if (map == nullptr) return nullptr;
  WvxStringToObjClassMap *copy = wvxIntlAllocStringToObjClassMap();
  for (wvxLink *l = map->chain.first; copy != nullptr && l != nullptr; l = l->next) {
    if (!wvxChainPut(&copy->chain, l->key, l->elem, nullptr)) {
      wvxIntlFreeStringToObjClassMap(copy);
      copy = nullptr;
    }
  }
  return copy;
}

bool wvxIntlStringToObjClassMapRem(WvxStringToObjClassMap *map, const char *key) {
  wvxLink *l = wvxChainFindKey(wvxChainOf(map), key);
  if (l == nullptr) return false;
  wvxChainUnlink(l, nullptr);
  return true;
}

bool wvxIntlStringToObjClassMapPut(WvxStringToObjClassMap *map, const char *key, WvxObjClass *cls) {
  // With no drop function, a record displaced under the same key is not freed here; it stays with
  // its owner.
  return wvxChainPut(wvxChainOf(map), key, cls, nullptr);
}

// The record is lent, not acquired or copied, so the caller must not free it.
WvxObjClass *wvxIntlStringToObjClassMapGet(WvxStringToObjClassMap *map, const char *key) {
  wvxLink *l = wvxChainFindKey(wvxChainOf(map), key);
  return l == nullptr ? nullptr : static_cast<WvxObjClass *>(l->elem);
}

bool wvxIntlStringToObjClassMapHasKey(WvxStringToObjClassMap *map, const char *key) {
  return wvxChainFindKey(wvxChainOf(map), key) != nullptr;
}

WvxIterator wvxIntlStringToObjClassMapIterator(WvxStringToObjClassMap *map) { return wvxIterFirst(wvxChainOf(map)); }
bool wvxIntlStringToObjClassMapIterHasNext(WvxIterator it) { return it != nullptr; }
WvxIterator wvxIntlStringToObjClassMapIterNext(WvxIterator it) { return it == nullptr ? nullptr : it->next; }
char *wvxIntlStringToObjClassMapIterGetKey(WvxIterator it) { return it == nullptr ? nullptr : PlkStringDup(it->key); }
WvxObjClass *wvxIntlStringToObjClassMapIterGetVal(WvxIterator it) {
  return it == nullptr ? nullptr : static_cast<WvxObjClass *>(it->elem);
}

// ---- WvxStringToStringMap: owned copies of keys and values (a NULL value stays NULL) -------

WvxStringToStringMap *wvxIntlAllocStringToStringMap(void) {
  return wvxNewContainer<WvxStringToStringMap>();
}
void wvxIntlFreeStringToStringMap(WvxStringToStringMap *map) { wvxDeleteContainer(map, dropString); }

// Each key and value is copied into the new map, so the copy can be freed independently of the
// source.
WvxStringToStringMap *wvxIntlCopyStringToStringMap(WvxStringToStringMap *map) {
  if (map == nullptr) return nullptr;
  WvxStringToStringMap *copy = wvxIntlAllocStringToStringMap();
  for (wvxLink *l = map->chain.first; copy != nullptr && l != nullptr; l = l->next) {
    // The keys are appended rather than put, since the source already has one link per key; this
    // keeps the source's order.
    if (!appendStringCopy(&copy->chain, l->key, static_cast<char *>(l->elem))) {
      wvxIntlFreeStringToStringMap(copy);
      copy = nullptr;
    }
  }
  return copy;
}

bool wvxIntlStringToStringMapRem(WvxStringToStringMap *map, const char *key) {
  wvxLink *l = wvxChainFindKey(wvxChainOf(map), key);
  if (l == nullptr) return false;
  wvxChainUnlink(l, dropString);
  return true;
}

bool wvxIntlStringToStringMapPut(WvxStringToStringMap *map, const char *key, const char *value) {
  if (map == nullptr || key == nullptr) return false;
  char *v = nullptr;
  // The value is copied before the put, so that a failed put can free the copy and leave the map
  // unchanged.
  if (value != nullptr && (v = PlkStringDup(value)) == nullptr) return false;
  // Under an existing key, dropString frees the value being replaced.
  if (!wvxChainPut(&map->chain, key, v, dropString)) {
    PlkMemoryFree(v);
    return false;
  }
  return true;
}

char *wvxIntlStringToStringMapGet(WvxStringToStringMap *map, const char *key) {
  wvxLink *l = wvxChainFindKey(wvxChainOf(map), key);
  // The result is a fresh copy for the caller to free, and nullptr for a missing key. Because a
  // stored value may itself be NULL, HasKey is the test for presence.
  return l == nullptr ? nullptr : PlkStringDup(static_cast<char *>(l->elem));
}

bool wvxIntlStringToStringMapHasKey(WvxStringToStringMap *map, const char *key) {
  return wvxChainFindKey(wvxChainOf(map), key) != nullptr;
}

WvxIterator wvxIntlStringToStringMapIterator(WvxStringToStringMap *map) { return wvxIterFirst(wvxChainOf(map)); }
bool wvxIntlStringToStringMapIterHasNext(WvxIterator it) { return it != nullptr; }
WvxIterator wvxIntlStringToStringMapIterNext(WvxIterator it) { return it == nullptr ? nullptr : it->next; }
char *wvxIntlStringToStringMapIterGetKey(WvxIterator it) { return it == nullptr ? nullptr : PlkStringDup(it->key); }
char *wvxIntlStringToStringMapIterGetVal(WvxIterator it) {
  return it == nullptr ? nullptr : PlkStringDup(static_cast<char *>(it->elem));
}

// ---- WvxStringToObjCfgMap: one reference to each node -------------------------------------

WvxStringToObjCfgMap *wvxIntlAllocStringToObjCfgMap(void) { return wvxNewContainer<WvxStringToObjCfgMap>(); }
// Freeing the map releases its one reference to each node. A node still referenced elsewhere
// survives.
void wvxIntlFreeStringToObjCfgMap(WvxStringToObjCfgMap *map) { wvxDeleteContainer(map, dropCfg); }

WvxStringToObjCfgMap *wvxIntlCopyStringToObjCfgMap(WvxStringToObjCfgMap *map) {
  if (map == nullptr) return nullptr;
  WvxStringToObjCfgMap *copy = wvxIntlAllocStringToObjCfgMap();
  for (wvxLink *l = map->chain.first; copy != nullptr && l != nullptr; l = l->next) {
    // Going through Put takes one new reference per node, so source and copy share the nodes and
    // each holds its own reference.
    if (!wvxIntlStringToObjCfgMapPut(copy, l->key, static_cast<WvxObjCfg *>(l->elem))) {
      wvxIntlFreeStringToObjCfgMap(copy);
      copy = nullptr;
    }
  }
  return copy;
}

bool wvxIntlStringToObjCfgMapRem(WvxStringToObjCfgMap *map, const char *key) {
  wvxLink *l = wvxChainFindKey(wvxChainOf(map), key);
  if (l == nullptr) return false;
  // Only the map's reference is released, so the node is freed only if no other holder remains.
  wvxChainUnlink(l, dropCfg);
  return true;
}

// The new reference is taken before the old one is dropped: putting a node under the key that
// already holds it must not free it on the way.
bool wvxIntlStringToObjCfgMapPut(WvxStringToObjCfgMap *map, const char *key, WvxObjCfg *cfg) {
  wvxIntlAcquireObjCfg(cfg);
  if (wvxChainPut(wvxChainOf(map), key, cfg, dropCfg)) return true;
  wvxIntlReleaseObjCfg(cfg);
  return false;
}

WvxObjCfg *wvxIntlStringToObjCfgMapGet(WvxStringToObjCfgMap *map, const char *key) {
  wvxLink *l = wvxChainFindKey(wvxChainOf(map), key);
  // The node is acquired for the caller, who must balance it with wvxIntlReleaseObjCfg; the same
  // holds for IterGetVal below.
  return l == nullptr ? nullptr : wvxIntlAcquireObjCfg(static_cast<WvxObjCfg *>(l->elem));
}

bool wvxIntlStringToObjCfgMapHasKey(WvxStringToObjCfgMap *map, const char *key) {
  return wvxChainFindKey(wvxChainOf(map), key) != nullptr;
}

WvxIterator wvxIntlStringToObjCfgMapIterator(WvxStringToObjCfgMap *map) { return wvxIterFirst(wvxChainOf(map)); }
bool wvxIntlStringToObjCfgMapIterHasNext(WvxIterator it) { return it != nullptr; }
WvxIterator wvxIntlStringToObjCfgMapIterNext(WvxIterator it) { return it == nullptr ? nullptr : it->next; }
char *wvxIntlStringToObjCfgMapIterGetKey(WvxIterator it) { return it == nullptr ? nullptr : PlkStringDup(it->key); }
WvxObjCfg *wvxIntlStringToObjCfgMapIterGetVal(WvxIterator it) {
  return it == nullptr ? nullptr : wvxIntlAcquireObjCfg(static_cast<WvxObjCfg *>(it->elem));
}

// ---- WvxStringList: owned copies ----------------------------------------------------------

WvxStringList *wvxIntlAllocStringList(void) { return wvxNewContainer<WvxStringList>(); }
void wvxIntlFreeStringList(WvxStringList *list) { wvxDeleteContainer(list, dropString); }

// Unlike a group, a list keeps duplicates, and the copy keeps them in the same order.
WvxStringList *wvxIntlCopyStringList(WvxStringList *list) {
  if (list == nullptr) return nullptr;
  WvxStringList *copy = wvxIntlAllocStringList();
  for (wvxLink *l = list->chain.first; copy != nullptr && l != nullptr; l = l->next) {
    if (!appendStringCopy(&copy->chain, nullptr, static_cast<char *>(l->elem))) {
      wvxIntlFreeStringList(copy);
      copy = nullptr;
    }
  }
  return copy;
}

bool wvxIntlStringListAppend(WvxStringList *list, const char *s) {
  return list != nullptr && s != nullptr && appendStringCopy(&list->chain, nullptr, s);
}

// The stored string itself is returned, not a copy, so the caller must not free it. The result is
// nullptr when wvxChainAt yields no link.
const char *WvxStringListGetIndex(WvxStringList *list, int index) {
  wvxLink *l = wvxChainAt(wvxChainOf(list), index);
  return l == nullptr ? nullptr : static_cast<const char *>(l->elem);
}

// This finds only the first of any equal strings.
WvxIterator WvxStringListGetLink(WvxStringList *list, const char *s) { return findString(wvxChainOf(list), s); }

bool WvxStringListRemLink(WvxStringList *list, WvxIterator link) {
  // The link's owner must be this list's chain, so a link taken from another container is refused
  // and left in place.
  if (list == nullptr || link == nullptr || link->owner != &list->chain) return false;
  wvxChainUnlink(link, dropString);
  return true;
}

void wvxIntlSortStringList(WvxStringList *list, WvxCompareFn compare) { wvxChainSort(wvxChainOf(list), compare); }
WvxIterator wvxIntlStringListIterator(WvxStringList *list) { return wvxIterFirst(wvxChainOf(list)); }
bool wvxIntlStringListIterHasNext(WvxIterator it) { return it != nullptr; }
WvxIterator wvxIntlStringListIterNext(WvxIterator it) { return it == nullptr ? nullptr : it->next; }
char *wvxIntlStringListIterGet(WvxIterator it) { return it == nullptr ? nullptr : PlkStringDup(static_cast<char *>(it->elem)); }
WvxIterator wvxIntlStringListIterRem(WvxIterator it) { return wvxChainUnlink(it, dropString); }

// ---- WvxParmList: owned parameter copies --------------------------------------------------

WvxParmList *wvxIntlAllocParmList(void) { return wvxNewContainer<WvxParmList>(); }
void wvxIntlFreeParmList(WvxParmList *list) { wvxDeleteContainer(list, dropParm); }

// The list stores its own copy of the parameter, and the caller keeps the original.
bool wvxIntlParmListAppend(WvxParmList *list, const WvxParm *parm) {
  if (list == nullptr || parm == nullptr) return false;
  WvxParm *copy = WvxCopyParm(parm);
  if (copy == nullptr) return false;
  // If the append fails, the copy is freed here because the list never took it.
  if (wvxChainAppend(&list->chain, nullptr, copy) == nullptr) {
    WvxFreeParm(copy);
    return false;
  }
  return true;
}

WvxParmList *wvxIntlCopyParmList(WvxParmList *list) {
  if (list == nullptr) return nullptr;
  WvxParmList *copy = wvxIntlAllocParmList();
  for (wvxLink *l = list->chain.first; copy != nullptr && l != nullptr; l = l->next) {
    if (!wvxIntlParmListAppend(copy, static_cast<WvxParm *>(l->elem))) {
      wvxIntlFreeParmList(copy);
      copy = nullptr;
    }
  }
  return copy;
}

// The stored parameter is returned without a copy; it belongs to the list.
WvxParm *WvxParmListGetIndex(WvxParmList *list, int index) {
  wvxLink *l = wvxChainAt(wvxChainOf(list), index);
  return l == nullptr ? nullptr : static_cast<WvxParm *>(l->elem);
}

// Links are matched with WvxCmpParms rather than by pointer, so an equal parameter from elsewhere
// finds the list's copy, the first one if there are several.
WvxIterator WvxParmListGetLink(WvxParmList *list, const WvxParm *parm) {
  if (list == nullptr) return nullptr;
  for (wvxLink *l = list->chain.first; l != nullptr; l = l->next)
    if (WvxCmpParms(static_cast<WvxParm *>(l->elem), parm)) return l;
  return nullptr;
}

bool WvxParmListRemLink(WvxParmList *list, WvxIterator link) {
  if (list == nullptr || link == nullptr || link->owner != &list->chain) return false;
  wvxChainUnlink(link, dropParm);
  return true;
}

void wvxIntlSortParmList(WvxParmList *list, WvxCompareFn compare) { wvxChainSort(wvxChainOf(list), compare); }
WvxIterator wvxIntlParmListIterator(WvxParmList *list) { return wvxIterFirst(wvxChainOf(list)); }
bool wvxIntlParmListIterHasNext(WvxIterator it) { return it != nullptr; }
WvxIterator wvxIntlParmListIterNext(WvxIterator it) { return it == nullptr ? nullptr : it->next; }
// The caller receives a copy to free with WvxFreeParm, which leaves the list's parameter
// untouched.
WvxParm *wvxIntlParmListIterGet(WvxIterator it) { return it == nullptr ? nullptr : WvxCopyParm(static_cast<WvxParm *>(it->elem)); }
// The returned next link lets removal and iteration go on in one loop.
WvxIterator wvxIntlParmListIterRem(WvxIterator it) { return wvxChainUnlink(it, dropParm); }
