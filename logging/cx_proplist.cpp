// cx_proplist.cpp - a flat list of (key, value) pairs of owned strings, no key twice. Reading a
// properties file into such a list is CxPropListRead (wvx_propsfile.cpp).
#include <string.h>

#include "cm_utils.h"

namespace {

// Linear search by exact strcmp; -1 for a null list or key and when the key is absent.
int find(const CxPropList *list, const char *key) {
  if (list == nullptr || key == nullptr) return -1;
  for (int i = 0; i < list->count; ++i)
    if (strcmp(list->pairs[i].key, key) == 0) return i;
  return -1;
}

const CxPropPair *current(const CxPropListIter *iter) {
  if (iter == nullptr || iter->list == nullptr || iter->index >= iter->list->count) return nullptr;
  return &iter->list->pairs[iter->index];
}

}  // namespace

bool CxPropListPutStr(CxPropList *list, const char *key, const char *value) {
  if (list == nullptr || key == nullptr || value == nullptr) return false;
  // The value is copied before the lookup, so both replacing and inserting use the copy, and a
  // failed copy leaves the list as it was.
  char *val = PlkStringDup(value);
  if (val == nullptr) return false;
  int i = find(list, key);
  if (i >= 0) {
    PlkMemoryFree(list->pairs[i].val);
    list->pairs[i].val = val;
    return true;
  }
  char *k = PlkStringDup(key);
  // The list keeps its capacity as an int; it goes through a size_t copy for CxListEnsureCapacity
  // and is written back only after success.
  size_t cap = static_cast<size_t>(list->capacity);
  if (k == nullptr || !CxListEnsureCapacity(reinterpret_cast<void **>(&list->pairs), &cap,
                                            static_cast<size_t>(list->count) + 1, sizeof(CxPropPair))) {
    // Both copies are released when either the key copy or the growth fails, so a failed insert
    // leaves the list unchanged.
    PlkMemoryFree(k);
    PlkMemoryFree(val);
    return false;
  }
  list->capacity = static_cast<int>(cap);
  list->pairs[list->count++] = CxPropPair{k, val};
  return true;
}

bool CxPropListHasKey(const CxPropList *list, const char *key) { return find(list, key) >= 0; }

const char *CxPropListPeekStr(const CxPropList *list, const char *key, bool *found) {
  int i = find(list, key);
  // found tells a missing key apart from a stored value; the returned pointer is owned by the
  // list.
  if (found != nullptr) *found = i >= 0;
  return i >= 0 ? list->pairs[i].val : nullptr;
}

char *CxPropListCopyStr(const CxPropList *list, const char *key, bool *found) {
  return PlkStringDup(CxPropListPeekStr(list, key, found));
}

// The last pair moves into the place of the removed one.
bool CxPropListRemove(CxPropList *list, const char *key) {
  int i = find(list, key);
  if (i < 0) return false;
  PlkMemoryFree(list->pairs[i].key);
  PlkMemoryFree(list->pairs[i].val);
  list->pairs[i] = list->pairs[--list->count];
  return true;
}

void CxPropListDiscard(CxPropList *list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->count; ++i) {
    PlkMemoryFree(list->pairs[i].key);
    PlkMemoryFree(list->pairs[i].val);
  }
  // CxListDiscard takes size_t counters, so local ones are passed, and the list's int fields are
  // reset afterwards.
  size_t cap = 0, count = 0;
  CxListDiscard(reinterpret_cast<void **>(&list->pairs), &cap, &count);
  list->count = 0;
  list->capacity = 0;
}

CxPropListIter CxPropListIterator(CxPropList *list) { return CxPropListIter{list, 0}; }

bool CxPropListIterHasNext(const CxPropListIter *iter) {
  // True only when a pair exists after the current one, so for a one-pair list it is false at
  // once.
  return iter != nullptr && iter->list != nullptr && iter->index + 1 < iter->list->count;
}

void CxPropListIterNext(CxPropListIter *iter) {
  if (iter == nullptr || iter->list == nullptr) return;
  // Moving past the last pair resets the iterator to no list; after that, peeks return null and
  // further calls do nothing.
  if (++iter->index >= iter->list->count) *iter = CxPropListIter{nullptr, 0};
}

const char *CxPropListIterPeekKey(const CxPropListIter *iter) {
  const CxPropPair *p = current(iter);
  return p == nullptr ? nullptr : p->key;
}

const char *CxPropListIterPeekVal(const CxPropListIter *iter) {
  const CxPropPair *p = current(iter);
  return p == nullptr ? nullptr : p->val;
}

char *CxPropListIterCopyKey(const CxPropListIter *iter) { return PlkStringDup(CxPropListIterPeekKey(iter)); }
char *CxPropListIterCopyVal(const CxPropListIter *iter) { return PlkStringDup(CxPropListIterPeekVal(iter)); }
