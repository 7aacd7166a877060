// wvx_logmgr.cpp - the configuration registry: nodes named by dotted names, each inheriting the
// properties of the registered node of its longest dotted prefix ("KWZID.mw.logger" holds for
// "KWZID.mw.logger.msg" unless that node sets its own). The result does not depend on the order
// in which nodes are registered. Objects are configured from it once, when they are created.
#include <string.h>

#include <string>

#include "wvx_config.h"
#include "wvx_containers.h"
#include "wvx_object.h"
#include "wvx_toolkit.h"

bool WVX_TK_LOG_MGR_INITIALIZED = false;
WvxStringToObjCfgMap *WVX_TK_CFG_DATA = nullptr;
WvxStringGroup *WVX_TK_CFG_NAMES = nullptr;

namespace {

constexpr char kRootName[] = "/";

bool isRootOrNull(const char *name) { return name == nullptr || strcmp(name, kRootName) == 0; }

// The node registered under `name`, without a reference, or NULL.
WvxObjCfg *peekCfg(const char *name) {
  wvxLink *l = wvxChainFindKey(WVX_TK_CFG_DATA == nullptr ? nullptr : &WVX_TK_CFG_DATA->chain, name);
  return l == nullptr ? nullptr : static_cast<WvxObjCfg *>(l->elem);
}

// The registered node of the longest proper dotted prefix of `name`, or NULL for the root.
WvxObjCfg *findParent(const char *name) {
  std::string prefix = name;
  for (size_t dot; (dot = prefix.rfind('.')) != std::string::npos;) {
    prefix.resize(dot);
    if (WvxObjCfg *p = peekCfg(prefix.c_str())) return p;
  }
  return nullptr;
}

bool setParentName(WvxObjCfg *cfg, const char *parent) {
  char *copy = PlkStringDup(parent);
  if (parent != nullptr && copy == nullptr) return false;
  PlkMemoryFree(cfg->parent);
  cfg->parent = copy;
  return true;
}

// Records `parent` as the parent of `child` and the child among the parent's children.
void link(WvxObjCfg *parent, WvxObjCfg *child) {
  if (parent->children == nullptr) parent->children = wvxIntlAllocStringGroup();
  wvxIntlStringGroupAdd(parent->children, child->name);
  setParentName(child, parent->name);
}

bool beginsWithNodeName(const char *name, const char *prefix) {
  size_t n = strlen(prefix);
  return strncmp(name, prefix, n) == 0 && name[n] == '.';
}

}  // namespace

void wvxInitLogMgr(void) {
  if (WVX_TK_LOG_MGR_INITIALIZED) return;
  WVX_TK_CFG_NAMES = wvxIntlAllocStringGroup();
  WVX_TK_CFG_DATA = wvxIntlAllocStringToObjCfgMap();
  if (WVX_TK_CFG_NAMES == nullptr || WVX_TK_CFG_DATA == nullptr) {
    wvxCloseLogMgr();
    return;
  }
  WVX_TK_LOG_MGR_INITIALIZED = true;
}

void wvxCloseLogMgr(void) {
  wvxIntlFreeStringGroup(WVX_TK_CFG_NAMES);
  wvxIntlFreeStringToObjCfgMap(WVX_TK_CFG_DATA);
  WVX_TK_CFG_NAMES = nullptr;
  WVX_TK_CFG_DATA = nullptr;
  WVX_TK_LOG_MGR_INITIALIZED = false;
}

WvxObjCfg *wvxIntlLogMgrGetCfg(const char *name) {
  if (isRootOrNull(name)) return nullptr;
  if (WvxObjCfg *cfg = peekCfg(name)) return wvxIntlAcquireObjCfg(cfg);
  WvxObjCfg *cfg = wvxIntlAllocObjCfg(name);
  wvxIntlLogMgrAddCfg(cfg);
  return cfg;
}

bool wvxIntlLogMgrHasCfg(const char *name) { return !isRootOrNull(name) && peekCfg(name) != nullptr; }

void wvxIntlLogMgrAddCfg(WvxObjCfg *cfg) {
  if (cfg == nullptr || !WVX_TK_LOG_MGR_INITIALIZED || peekCfg(cfg->name) != nullptr) return;
  if (!wvxIntlStringToObjCfgMapPut(WVX_TK_CFG_DATA, cfg->name, cfg)) return;
  if (WvxObjCfg *parent = findParent(cfg->name)) {
    // The new node comes between the parent and those of its children that lie below it.
    for (WvxIterator it = wvxIntlStringGroupIterator(parent->children); it != nullptr;) {
      const char *childName = static_cast<const char *>(it->elem);
      WvxObjCfg *child = beginsWithNodeName(childName, cfg->name) ? peekCfg(childName) : nullptr;
      if (child == nullptr) {
        it = it->next;
        continue;
      }
      link(cfg, child);
      it = wvxIntlStringGroupIterRem(it);
    }
    link(parent, cfg);
  }
  wvxIntlStringGroupAdd(WVX_TK_CFG_NAMES, cfg->name);
}

char *wvxLogMgrGetParentConfigName(WvxObjCfg *cfg) {
  if (cfg == nullptr) return PlkStringDup(kRootName);
  if (cfg->parent != nullptr) return PlkStringDup(cfg->parent);
  WvxObjCfg *parent = findParent(cfg->name);
  if (parent == nullptr) return PlkStringDup(kRootName);
  // Found late (the parent was registered after the node): recorded now, and the node joins the
  // parent's children so that a node registered between them later takes it over.
  if (peekCfg(cfg->name) == cfg) link(parent, cfg);
  else setParentName(cfg, parent->name);
  return PlkStringDup(parent->name);
}

char *wvxIntlGetInheritedObjCfgProp(WvxObjCfg *cfg, const char *key, bool *found) {
  if (found != nullptr) *found = false;
  if (key == nullptr) return nullptr;
  for (WvxObjCfg *node = cfg; node != nullptr;) {
    if (wvxIntlStringToStringMapHasKey(node->props, key)) {
      if (found != nullptr) *found = true;
      return wvxIntlStringToStringMapGet(node->props, key);
    }
    char *parentName = wvxLogMgrGetParentConfigName(node);
    node = isRootOrNull(parentName) ? nullptr : peekCfg(parentName);
    PlkMemoryFree(parentName);
  }
  return nullptr;
}

void wvxIntlLogMgrRemCfg(WvxObjCfg *cfg) {
  if (cfg == nullptr || peekCfg(cfg->name) != cfg) return;
  wvxIntlAcquireObjCfg(cfg);  // the registry's reference goes below
  WvxObjCfg *parent = cfg->parent != nullptr ? peekCfg(cfg->parent) : nullptr;
  if (parent != nullptr) wvxIntlStringGroupRem(parent->children, cfg->name);
  for (WvxIterator it = wvxIntlStringGroupIterator(cfg->children); it != nullptr; it = it->next) {
    WvxObjCfg *child = peekCfg(static_cast<const char *>(it->elem));
    if (child == nullptr) continue;
    if (parent != nullptr) link(parent, child);
    else setParentName(child, nullptr);
  }
  wvxIntlFreeStringGroup(cfg->children);
  cfg->children = nullptr;
  setParentName(cfg, nullptr);
  wvxIntlStringGroupRem(WVX_TK_CFG_NAMES, cfg->name);
  wvxIntlStringToObjCfgMapRem(WVX_TK_CFG_DATA, cfg->name);
  wvxIntlReleaseObjCfg(cfg);
}

// Registers the node anew under its name, in place of the node registered there (itself or
// another node of that name).
void wvxIntlLogMgrUpdateCfg(WvxObjCfg *cfg) {
  WvxObjCfg *registered = cfg == nullptr ? nullptr : peekCfg(cfg->name);
  if (registered == nullptr) return;
  wvxIntlAcquireObjCfg(cfg);
  wvxIntlLogMgrRemCfg(registered);
  wvxIntlLogMgrAddCfg(cfg);
  wvxIntlReleaseObjCfg(cfg);
}

bool wvxLogMgrAddCfgFromFile(const char *objName, const char *key, const char *value) {
  if (objName == nullptr || *objName == '\0' || key == nullptr || *key == '\0' || isRootOrNull(objName)) return false;
  bool created = !wvxIntlLogMgrHasCfg(objName);
  WvxObjCfg *cfg = wvxIntlLogMgrGetCfg(objName);
  if (cfg == nullptr) return false;
  if (cfg->props == nullptr) cfg->props = wvxIntlAllocStringToStringMap();
  bool ok = wvxIntlStringToStringMapPut(cfg->props, key, value != nullptr ? value : "");
  if (created) cfg->fromFile = true;
  wvxIntlReleaseObjCfg(cfg);
  return ok;
}

// ---- public forms: each takes the API lock ------------------------------------------------

WvxObjCfg *WvxLogMgrGetCfg(const char *name) {
  return wvxLocked<WvxObjCfg *>(nullptr, [&] { return wvxIntlLogMgrGetCfg(name); });
}
bool WvxLogMgrHasCfg(const char *name) {
  return wvxLocked<bool>(false, [&] { return wvxIntlLogMgrHasCfg(name); });
}
void WvxLogMgrAddCfg(WvxObjCfg *cfg) {
  wvxLocked<bool>(false, [&] { wvxIntlLogMgrAddCfg(cfg); return true; });
}
char *WvxGetInheritedObjCfgProp(WvxObjCfg *cfg, const char *key, bool *found) {
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlGetInheritedObjCfgProp(cfg, key, found); });
}
void WvxLogMgrRemCfg(WvxObjCfg *cfg) {
  wvxLocked<bool>(false, [&] { wvxIntlLogMgrRemCfg(cfg); return true; });
}
void WvxLogMgrUpdateCfg(WvxObjCfg *cfg) {
  wvxLocked<bool>(false, [&] { wvxIntlLogMgrUpdateCfg(cfg); return true; });
}
WvxIterator WvxLogMgrConfigNames(void) {
  return wvxLocked<WvxIterator>(nullptr, [] { return wvxIntlStringGroupIterator(WVX_TK_CFG_NAMES); });
}
