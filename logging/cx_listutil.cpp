// cx_listutil.cpp - growth of the plain arrays behind the printf engine's lists and the
// property list: exact at first, then powers of two from 16.
#include "cm_utils.h"

bool CxListEnsureCapacity(void **array, size_t *capacity, size_t needed, size_t elemSize) {
  if (array == nullptr || capacity == nullptr) return false;
  if (*array != nullptr && *capacity >= needed) return true;
  size_t cap = needed;
  if (*array != nullptr) {
    cap = 16;
    while (cap <= needed) cap *= 2;
  }
  if (elemSize == 0 || cap > SIZE_MAX / elemSize) return false;
  void *grown = PlkMemoryRealloc(*array, cap * elemSize);
  if (grown == nullptr) return false;
  *array = grown;
  *capacity = cap;
  return true;
}

void CxListDiscard(void **array, size_t *capacity, size_t *count) {
  if (array != nullptr) {
    PlkMemoryFree(*array);
    *array = nullptr;
  }
  if (capacity != nullptr) *capacity = 0;
  if (count != nullptr) *count = 0;
}
