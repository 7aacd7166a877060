// wvx_objcfg.cpp - configuration nodes: a dotted name, its parent's name once known, the names
// of its children and its own properties in the order first set. Nodes are reference counted;
// the registry holds one reference to each registered node.
#include <string.h>

#include "wvx_config.h"
#include "wvx_containers.h"
#include "wvx_event.h"
#include "wvx_toolkit.h"

// Returns NULL for a NULL name or a failed allocation, freeing the zeroed node when the name copy
// fails; a new node starts with one reference, owned by the caller, and with no parent, children,
// properties or file flag.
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

// Passes NULL through and returns the same pointer, so a caller can acquire and store in one
// expression.
WvxObjCfg *wvxIntlAcquireObjCfg(WvxObjCfg *cfg) {
  if (cfg != nullptr) ++cfg->refs;
  return cfg;
}

// Frees only when the count drops to 0: a node at 2 goes to 1 and stays, while one at 1 goes to 0
// and loses its name, parent name, children group and property map.
void wvxIntlReleaseObjCfg(WvxObjCfg *cfg) {
  if (cfg == nullptr || --cfg->refs > 0) return;
  PlkMemoryFree(cfg->name);
  PlkMemoryFree(cfg->parent);
  wvxIntlFreeStringGroup(cfg->children);
  wvxIntlFreeStringToStringMap(cfg->props);
  PlkMemoryFree(cfg);
}

// ---- public forms: each takes the API lock ------------------------------------------------

namespace {

// Runs `fn` on a node under the lock; `failed` for a NULL node or when the lock is not taken.
template <class R, class F>
R withCfg(WvxObjCfg *cfg, R failed, F fn) {
  // A NULL node is rejected before the lock is requested, so it costs no locking.
  if (cfg == nullptr) return failed;
  return wvxLocked<R>(failed, [&] { return fn(); });
}

// Creates the property map on the first set; if that allocation fails, the field stays NULL and
// the next setter tries again.
WvxStringToStringMap *propsOf(WvxObjCfg *cfg) {
  if (cfg->props == nullptr) cfg->props = wvxIntlAllocStringToStringMap();
  return cfg->props;
}

// The inherited text of a key read with `read`; 0 and not found when absent or unreadable.
template <class T, class Read>
T getInherited(WvxObjCfg *cfg, const char *key, bool *found, Read read) {
  // When the node is NULL or the lock is not taken, the lambda never runs, so the result is 0 and
  // `*found` is left as the caller set it.
  return withCfg<T>(cfg, T(0), [&] {
    // The found flag is not requested here, because `ok` is worked out from the returned text and
    // the reader's result.
    char *text = wvxIntlGetInheritedObjCfgProp(cfg, key, nullptr);
    T value = 0;
    // The reader runs only on non-NULL text, and a reader failure counts as not found: an int read
    // of "abc" yields 0 with `*found` false, even though the key exists.
    bool ok = text != nullptr && read(text, &value);
    // The inherited lookup returns a copy owned here, so it is freed whether or not it could be
    // read.
    PlkMemoryFree(text);
    if (found != nullptr) *found = ok;
    return ok ? value : T(0);
  });
}

}  // namespace

WvxObjCfg *WvxAllocObjCfg(const char *name) {
  return wvxLocked<WvxObjCfg *>(nullptr, [&] { return wvxIntlAllocObjCfg(name); });
}
WvxObjCfg *WvxAcquireObjCfg(WvxObjCfg *cfg) {
  return withCfg<WvxObjCfg *>(cfg, nullptr, [&] { return wvxIntlAcquireObjCfg(cfg); });
}
void WvxReleaseObjCfg(WvxObjCfg *cfg) {
  // The template needs a result type, so the lambda returns a bool that is then discarded.
  withCfg<bool>(cfg, false, [&] { wvxIntlReleaseObjCfg(cfg); return true; });
}
char *WvxObjCfgGetName(WvxObjCfg *cfg) {
  // The caller owns the returned copy of the name.
  return withCfg<char *>(cfg, nullptr, [&] { return PlkStringDup(cfg->name); });
}
WvxObjCfg *WvxObjCfgGetParent(WvxObjCfg *cfg) {
  // The parent is stored only as a name and is looked up in WVX_TK_CFG_DATA on each call; the
  // result is NULL when no name is set or the registry has no node of that name.
  return withCfg<WvxObjCfg *>(cfg, nullptr, [&]() -> WvxObjCfg * {
    return cfg->parent == nullptr ? nullptr : wvxIntlStringToObjCfgMapGet(WVX_TK_CFG_DATA, cfg->parent);
  });
}
void WvxObjCfgSetParent(WvxObjCfg *cfg, WvxObjCfg *parent) {
  withCfg<bool>(cfg, false, [&] {
    // Setting the parent it already names changes nothing; the name is copied before the old one
    // is freed, so a failed copy keeps the previous parent.
    if (parent == nullptr || (cfg->parent != nullptr && strcmp(cfg->parent, parent->name) == 0)) return false;
    char *copy = PlkStringDup(parent->name);
    if (copy == nullptr) return false;
    PlkMemoryFree(cfg->parent);
    cfg->parent = copy;
    return true;
  });
}
void WvxObjCfgAddChild(WvxObjCfg *cfg, WvxObjCfg *child) {
  withCfg<bool>(cfg, false, [&] {
    if (child == nullptr) return false;
    if (cfg->children == nullptr) cfg->children = wvxIntlAllocStringGroup();
    // The child's name goes into this node's group, and then the child's parent name is
    // overwritten with a copy of this node's name.
    wvxIntlStringGroupAdd(cfg->children, child->name);
    char *copy = PlkStringDup(cfg->name);
    if (copy == nullptr) return false;
    PlkMemoryFree(child->parent);
    child->parent = copy;
    return true;
  });
}
void WvxObjCfgRemChild(WvxObjCfg *cfg, WvxObjCfg *child) {
  // Only the name leaves the children group; the child's stored parent name is not touched.
  withCfg<bool>(cfg, false, [&] { return child != nullptr && wvxIntlStringGroupRem(cfg->children, child->name); });
}
WvxIterator WvxObjCfgChildrenNames(WvxObjCfg *cfg) {
  return withCfg<WvxIterator>(cfg, nullptr, [&] { return wvxIntlStringGroupIterator(cfg->children); });
}
WvxIterator WvxObjCfgProperties(WvxObjCfg *cfg) {
  return withCfg<WvxIterator>(cfg, nullptr, [&] { return wvxIntlStringToStringMapIterator(cfg->props); });
}
void WvxObjCfgSetFromFile(WvxObjCfg *cfg, bool fromFile) {
  withCfg<bool>(cfg, false, [&] { cfg->fromFile = fromFile; return true; });
}
bool WvxObjCfgIsFromFile(WvxObjCfg *cfg) {
  return withCfg<bool>(cfg, false, [&] { return cfg->fromFile; });
}

// Setters store in the node's own properties; nothing is notified.
bool WvxSetObjCfgProp(WvxObjCfg *cfg, const char *key, const char *value) {
  return withCfg<bool>(cfg, false, [&] { return WvxSetMapProp(propsOf(cfg), key, value); });
}
bool WvxSetObjCfgPropBool(WvxObjCfg *cfg, const char *key, unsigned char value) {
  return withCfg<bool>(cfg, false, [&] { return WvxSetMapPropBool(propsOf(cfg), key, value); });
}
bool WvxSetObjCfgPropInt(WvxObjCfg *cfg, const char *key, int value) {
  return withCfg<bool>(cfg, false, [&] { return WvxSetMapPropInt(propsOf(cfg), key, value); });
}
bool WvxSetObjCfgPropLong(WvxObjCfg *cfg, const char *key, int64_t value) {
  return withCfg<bool>(cfg, false, [&] { return WvxSetMapPropLong(propsOf(cfg), key, value); });
}
bool WvxSetObjCfgPropFloat(WvxObjCfg *cfg, const char *key, float value) {
  return withCfg<bool>(cfg, false, [&] { return WvxSetMapPropFloat(propsOf(cfg), key, value); });
}
bool WvxSetObjCfgPropDouble(WvxObjCfg *cfg, const char *key, double value) {
  return withCfg<bool>(cfg, false, [&] { return WvxSetMapPropDouble(propsOf(cfg), key, value); });
}

// Getters look the key up with inheritance, then read the text as its type.
char *WvxGetObjCfgProp(WvxObjCfg *cfg, const char *key, bool *found) {
  // Cleared before the lock, so a NULL node or a lock that is not taken still reads as not found;
  // otherwise the inherited lookup sets it, and the returned copy belongs to the caller.
  if (found != nullptr) *found = false;
  return withCfg<char *>(cfg, nullptr, [&] { return wvxIntlGetInheritedObjCfgProp(cfg, key, found); });
}
unsigned char WvxGetObjCfgPropBool(WvxObjCfg *cfg, const char *key, bool *found) {
  // Each reader is called as `read(text, &value)` and returns whether the text could be read as
  // that type.
  return getInherited<unsigned char>(cfg, key, found, wvxTextToBool);
}
int WvxGetObjCfgPropInt(WvxObjCfg *cfg, const char *key, bool *found) {
  return getInherited<int>(cfg, key, found, wvxScanInt);
}
int64_t WvxGetObjCfgPropLong(WvxObjCfg *cfg, const char *key, bool *found) {
  return getInherited<int64_t>(cfg, key, found, wvxScanLong);
}
float WvxGetObjCfgPropFloat(WvxObjCfg *cfg, const char *key, bool *found) {
  return getInherited<float>(cfg, key, found, wvxTextToFloat);
}
double WvxGetObjCfgPropDouble(WvxObjCfg *cfg, const char *key, bool *found) {
  return getInherited<double>(cfg, key, found, wvxTextToDouble);
}
