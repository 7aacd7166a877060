// wvx_applycfg.cpp - configuring a new object from the registry: the properties of every
// ancestor node of its name, top-most first, then those of its own node, each set on the object
// as a property (stored and passed to its class). Called once, when the object is created;
// later changes of the registry do not reach existing objects.
#include <string.h>

#include <vector>

#include "wvx_config.h"
#include "wvx_containers.h"
#include "wvx_object.h"
#include "wvx_toolkit.h"

namespace {
bool isRootOrNull(const char *name) { return name == nullptr || strcmp(name, "/") == 0; }
}  // namespace

// Applies the properties of every ancestor of `name`, top-most first, then the node's own, each
// as a property set on the object (stored and passed to its class).
bool wvxIntlLogMgrApplyCfg(WvxObject obj, const char *name) {
  if (obj == nullptr || name == nullptr) return false;
  std::vector<WvxObjCfg *> chain;
  for (WvxObjCfg *node = wvxIntlLogMgrGetCfg(name); node != nullptr;) {
    chain.push_back(node);
    char *parentName = wvxLogMgrGetParentConfigName(node);
    node = isRootOrNull(parentName) ? nullptr : wvxIntlLogMgrGetCfg(parentName);
    PlkMemoryFree(parentName);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    WvxStringToStringMap *props = (*it)->props;
    for (wvxLink *l = props == nullptr ? nullptr : props->chain.first; l != nullptr; l = l->next)
      wvxIntlSetObjProp(obj, l->key, static_cast<const char *>(l->elem));
  }
  for (WvxObjCfg *node : chain) wvxIntlReleaseObjCfg(node);
  return true;
}

bool WvxLogMgrApplyCfg(WvxObject obj, const char *name) {
  return wvxLocked<bool>(false, [&] { return wvxIntlLogMgrApplyCfg(obj, name); });
}
