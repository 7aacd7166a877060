// wvx_objcontainers.cpp - the container members that hold objects: listener groups and
// name-to-object maps. Each holds one reference per object, taken on add and released on
// removal; Get and IterGet hand the caller a reference of its own. Lock-free wvxIntl forms.
#include "wvx_containers_impl.h"
#include "wvx_object.h"

namespace {

// Adapts the object release to the `void *` drop callback that the chain and container helpers
// call for each element they discard.
void dropObject(void *obj) { wvxIntlReleaseObject(static_cast<WvxObject>(obj)); }

// Compares pointers, not names, and walks the whole chain; a NULL chain or object finds nothing.
wvxLink *findObject(wvxChain *chain, WvxObject obj) {
  if (chain == nullptr || obj == nullptr) return nullptr;
  for (wvxLink *l = chain->first; l != nullptr; l = l->next)
    if (l->elem == obj) return l;
  return nullptr;
}

}  // namespace

// ---- WvxListenerGroup ---------------------------------------------------------------------

WvxListenerGroup *wvxIntlAllocListenerGroup(void) { return wvxNewContainer<WvxListenerGroup>(); }
// Each object still in the group loses the reference the group held for it.
void wvxIntlFreeListenerGroup(WvxListenerGroup *group) { wvxDeleteContainer(group, dropObject); }

bool wvxIntlListenerGroupAdd(WvxListenerGroup *group, WvxObject obj) {
  // Duplicates are refused, so an object appears at most once in a group and the group holds
  // exactly one reference to it.
  if (group == nullptr || obj == nullptr || findObject(&group->chain, obj) != nullptr) return false;
  if (wvxChainAppend(&group->chain, nullptr, obj) == nullptr) return false;
  // The reference is taken only after the append succeeds, so a failed append leaves the count
  // unchanged.
  wvxIntlAcquireObject(obj);
  return true;
}

bool wvxIntlListenerGroupRem(WvxListenerGroup *group, WvxObject obj) {
  wvxLink *l = findObject(wvxChainOf(group), obj);
  if (l == nullptr) return false;
  // Dropping the group's reference can destroy the object when only the registry would still hold
  // it.
  wvxChainUnlink(l, dropObject);
  return true;
}

// Returns the object's link, or NULL if absent, without taking a reference.
WvxIterator WvxListenerGroupGetLink(WvxListenerGroup *group, WvxObject obj) { return findObject(wvxChainOf(group), obj); }
WvxIterator wvxIntlListenerGroupIterator(WvxListenerGroup *group) { return wvxIterFirst(wvxChainOf(group)); }
bool wvxIntlListenerGroupIterHasNext(WvxIterator it) { return it != nullptr; }
WvxIterator wvxIntlListenerGroupIterNext(WvxIterator it) { return it == nullptr ? nullptr : it->next; }
WvxObject wvxIntlListenerGroupIterGet(WvxIterator it) {
  // The caller gets a reference of its own and must release it.
  return it == nullptr ? nullptr : wvxIntlAcquireObject(static_cast<WvxObject>(it->elem));
}
WvxIterator wvxIntlListenerGroupIterRem(WvxIterator it) { return wvxChainUnlink(it, dropObject); }

// ---- WvxStringToObjMap --------------------------------------------------------------------

WvxStringToObjMap *wvxIntlAllocStringToObjMap(void) { return wvxNewContainer<WvxStringToObjMap>(); }
void wvxIntlFreeStringToObjMap(WvxStringToObjMap *map) { wvxDeleteContainer(map, dropObject); }

// The new reference is taken before the old one is dropped, so re-putting an object under its
// own key cannot destroy it on the way.
bool wvxIntlStringToObjMapPut(WvxStringToObjMap *map, const char *key, WvxObject obj) {
  wvxIntlAcquireObject(obj);
  if (wvxChainPut(wvxChainOf(map), key, obj, dropObject)) return true;
  // Undoes the acquire above when the put fails, so the map takes a reference only for what it
  // stores.
  wvxIntlReleaseObject(obj);
  return false;
}

WvxStringToObjMap *wvxIntlCopyStringToObjMap(WvxStringToObjMap *map) {
  if (map == nullptr) return nullptr;
  WvxStringToObjMap *copy = wvxIntlAllocStringToObjMap();
  // Each put takes a reference of its own; on any failure the partial copy is freed, which
  // releases those references, and `copy` becomes NULL, ending the loop.
  for (wvxLink *l = map->chain.first; copy != nullptr && l != nullptr; l = l->next) {
    if (!wvxIntlStringToObjMapPut(copy, l->key, static_cast<WvxObject>(l->elem))) {
      wvxIntlFreeStringToObjMap(copy);
      copy = nullptr;
    }
  }
  return copy;
}

bool wvxIntlStringToObjMapRem(WvxStringToObjMap *map, const char *key) {
  wvxLink *l = wvxChainFindKey(wvxChainOf(map), key);
  if (l == nullptr) return false;
  wvxChainUnlink(l, dropObject);
  return true;
}

WvxObject wvxIntlStringToObjMapGet(WvxStringToObjMap *map, const char *key) {
  wvxLink *l = wvxChainFindKey(wvxChainOf(map), key);
  // The caller gets a reference of its own and must release it.
  return l == nullptr ? nullptr : wvxIntlAcquireObject(static_cast<WvxObject>(l->elem));
}

bool wvxIntlStringToObjMapHasKey(WvxStringToObjMap *map, const char *key) {
  return wvxChainFindKey(wvxChainOf(map), key) != nullptr;
}

WvxIterator wvxIntlStringToObjMapIterator(WvxStringToObjMap *map) { return wvxIterFirst(wvxChainOf(map)); }
bool wvxIntlStringToObjMapIterHasNext(WvxIterator it) { return it != nullptr; }
WvxIterator wvxIntlStringToObjMapIterNext(WvxIterator it) { return it == nullptr ? nullptr : it->next; }
// Returns a copy of the key that the caller owns.
char *wvxIntlStringToObjMapIterGetKey(WvxIterator it) { return it == nullptr ? nullptr : PlkStringDup(it->key); }
WvxObject wvxIntlStringToObjMapIterGetVal(WvxIterator it) {
  return it == nullptr ? nullptr : wvxIntlAcquireObject(static_cast<WvxObject>(it->elem));
}
