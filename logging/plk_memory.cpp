// plk_memory.cpp - the toolkit's memory wrappers: all of its memory is obtained and released
// through them. A request of 0 bytes, or of more than INT_MAX bytes, gives NULL without
// allocating, so no size computed from a count can wrap around unnoticed.
#include <limits.h>
#include <stdlib.h>

#include "cm_utils.h"

namespace {
bool refused(size_t size) { return size == 0 || size > static_cast<size_t>(INT_MAX); }
}  // namespace

void *PlkMemoryMalloc(size_t size) { return refused(size) ? nullptr : malloc(size); }

void *PlkMemoryCalloc(size_t count, size_t size) {
  if (count == 0 || size == 0 || count > static_cast<size_t>(INT_MAX) / size) return nullptr;
  return calloc(count, size);
}

// Size 0 gives NULL and leaves the block allocated.
void *PlkMemoryRealloc(void *block, size_t size) { return refused(size) ? nullptr : realloc(block, size); }

void PlkMemoryFree(void *block) { free(block); }
