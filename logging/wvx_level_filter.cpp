// wvx_level_filter.cpp - the level filter: passes an event whose level reaches the filter's level,
// every event when the filter is at 0 (ALL), and every event without level.
#include "wvx_filters.h"

void WvxLevelFilterFCfgChange(WvxObject filter, const char *key) {
  if (wvxIntlObjType(filter) != WVX_TYPE_FILTER || key == nullptr) return;
  if (PlkStringCmp(key, "level") != 0) {
    WvxBasicObjectFCfgChange(filter, key);
    return;
  }
  char *value = wvxIntlGetObjProp(filter, key, nullptr);
  __atomic_store_n(&filter->w1.level, WvxGetLevelFromString(value), __ATOMIC_RELAXED);
  wvxObjectUpdateGate(filter);
  PlkMemoryFree(value);
}

unsigned char WvxLevelFilterFIsLoggable(WvxObject filter, WvxEvent *event) {
  if (filter == nullptr || event == nullptr) return 0;
  int level = __atomic_load_n(&filter->w1.level, __ATOMIC_RELAXED);
  int eventLevel = WvxGetEventLevel(event);
  return level == WVX_LEVEL_ALL || eventLevel == WVX_LEVEL_NONE || eventLevel >= level ? 1 : 0;
}
