// wvx_chain.cpp - the doubly linked chain under every container of the toolkit.
#include <stdlib.h>
#include <string.h>

#include "wvx_containers.h"

// Resets the header to empty without freeing links it held, so it suits a new chain or one already
// cleared.
wvxChain *wvxChainInit(wvxChain *chain) {
  if (chain != nullptr) *chain = wvxChain{nullptr, nullptr, 0};
  return chain;
}

void wvxChainClear(wvxChain *chain, wvxDropFn drop) {
  if (chain == nullptr) return;
  // Each unlink returns the next link, and the chain's first, last and count stay consistent after
  // every step.
  for (wvxLink *l = chain->first; l != nullptr;) l = wvxChainUnlink(l, drop);
}

// The link takes the key, which unlink frees with PlkMemoryFree; keys are not checked for
// duplicates.
wvxLink *wvxChainAppend(wvxChain *chain, char *key, void *elem) {
  if (chain == nullptr) return nullptr;
  auto *link = static_cast<wvxLink *>(PlkMemoryMalloc(sizeof(wvxLink)));
  // On a failed allocation the key is not taken and stays the caller's.
  if (link == nullptr) return nullptr;
  *link = wvxLink{nullptr, chain->last, elem, key, chain};
  if (chain->last != nullptr)
    chain->last->next = link;
  else
    chain->first = link;
  chain->last = link;
  ++chain->count;
  return link;
}

// The next link is read before the link is freed, so the caller can keep walking from the return
// value.
wvxLink *wvxChainUnlink(wvxLink *link, wvxDropFn drop) {
  if (link == nullptr) return nullptr;
  wvxChain *chain = link->owner;
  wvxLink *next = link->next;
  if (link->prev != nullptr) link->prev->next = next; else chain->first = next;
  if (next != nullptr) next->prev = link->prev; else chain->last = link->prev;
  --chain->count;
  void *elem = link->elem;
  PlkMemoryFree(link->key);
  PlkMemoryFree(link);
  if (drop != nullptr) drop(elem);  // last: dropping may release objects that touch other chains
  return next;
}

// Returns the first link in chain order whose key matches.
wvxLink *wvxChainFindKey(wvxChain *chain, const char *key) {
  if (chain == nullptr || key == nullptr) return nullptr;
  for (wvxLink *l = chain->first; l != nullptr; l = l->next)
    if (strcmp(l->key, key) == 0) return l;
  return nullptr;
}

wvxLink *wvxChainAt(wvxChain *chain, int index) {
  if (chain == nullptr || index < 0) return nullptr;
  wvxLink *l = chain->first;
  // An index past the end gives null.
  for (; l != nullptr && index > 0; --index) l = l->next;
  return l;
}

// Sorts the elements (not the links) with a qsort comparison over element pointers.
bool wvxChainSort(wvxChain *chain, WvxCompareFn compare) {
  // A chain of fewer than two elements, or no comparison, counts as sorted.
  if (chain == nullptr || compare == nullptr || chain->count < 2) return chain != nullptr;
  auto **elems = static_cast<void **>(PlkMemoryCalloc(chain->count, sizeof(void *)));
  if (elems == nullptr) return false;
  int i = 0;
  for (wvxLink *l = chain->first; l != nullptr; l = l->next) elems[i++] = l->elem;
  // qsort hands the comparison pointers into the array, so each argument points to an element
  // pointer.
  qsort(elems, chain->count, sizeof(void *), compare);
  i = 0;
  for (wvxLink *l = chain->first; l != nullptr; l = l->next) l->elem = elems[i++];
  PlkMemoryFree(elems);
  return true;
}
