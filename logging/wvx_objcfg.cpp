// wvx_objcfg.cpp - configuration nodes: a dotted name, its parent's name once known, the names
// of its children and its own properties in the order first set. Nodes are reference counted;
// the registry holds one reference to each registered node.
#include "wvx_config.h"
#include "wvx_containers.h"

WvxObjCfg *wvxIntlAllocObjCfg(const char *name) {
  if (name == nullptr) return nullptr;
  auto *cfg = static_cast<WvxObjCfg *>(PlkMemoryCalloc(1, sizeof(WvxObjCfg)));
  if (cfg == nullptr) return nullptr;
  if ((cfg->name = PlkStringDup(name)) == nullptr) {
    PlkMemoryFree(cfg);
    return nullptr;
  }
  cfg->refs = 1;
  return cfg;
}

WvxObjCfg *wvxIntlAcquireObjCfg(WvxObjCfg *cfg) {
  if (cfg != nullptr) ++cfg->refs;
  return cfg;
}

void wvxIntlReleaseObjCfg(WvxObjCfg *cfg) {
  if (cfg == nullptr || --cfg->refs > 0) return;
  PlkMemoryFree(cfg->name);
  PlkMemoryFree(cfg->parent);
  wvxIntlFreeStringGroup(cfg->children);
  wvxIntlFreeStringToStringMap(cfg->props);
  PlkMemoryFree(cfg);
}
