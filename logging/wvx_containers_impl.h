// wvx_containers_impl.h - helpers shared by the sources that define the container members.
#ifndef WVX_CONTAINERS_IMPL_H
#define WVX_CONTAINERS_IMPL_H

#include "wvx_containers.h"

template <class C>
C *wvxNewContainer() {
  C *c = static_cast<C *>(PlkMemoryMalloc(sizeof(C)));
  if (c != nullptr) wvxChainInit(&c->chain);
  return c;
}

template <class C>
void wvxDeleteContainer(C *c, wvxDropFn drop) {
  if (c == nullptr) return;
  wvxChainClear(&c->chain, drop);
  PlkMemoryFree(c);
}

template <class C>
wvxChain *wvxChainOf(C *c) {
  return c == nullptr ? nullptr : &c->chain;
}

// Puts `value` under `key`: an existing key keeps its place and gets the new value (the old one
// dropped), a new key is appended with a copy of itself. On failure nothing changes and the
// caller still owns `value`.
inline bool wvxChainPut(wvxChain *chain, const char *key, void *value, wvxDropFn drop) {
  if (chain == nullptr || key == nullptr) return false;
  if (wvxLink *l = wvxChainFindKey(chain, key)) {
    void *old = l->elem;
    l->elem = value;
    if (drop != nullptr) drop(old);
    return true;
  }
  char *k = PlkStringDup(key);
  if (k == nullptr) return false;
  if (wvxChainAppend(chain, k, value) == nullptr) {
    PlkMemoryFree(k);
    return false;
  }
  return true;
}

inline wvxLink *wvxIterFirst(wvxChain *chain) { return chain == nullptr ? nullptr : chain->first; }

#endif
