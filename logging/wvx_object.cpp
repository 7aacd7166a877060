// wvx_object.cpp - named, reference-counted objects: creation from the configuration, references,
// properties, listeners, enabling, and the destruction of everything when the toolkit closes.
//
// All calls run under the API lock. An object is created on the first request for its name,
// registered (one reference held by the registry) and configured once from the configuration
// registry; it is destroyed when the last holder other than the registry releases it.
#include <cstring>

#include "qen_loc.h"
#include "wvx_internal.h"

namespace {

// While the toolkit closes, releases only decrement: the close walk destroys every object itself.
bool closing = false;

void freeFormatterWords(WvxObject obj) {
  PlkMemoryFree(obj->w1.separator);
  PlkMemoryFree(obj->w2.dateFormat);
  qen_loc_free(obj->locale);
  obj->w1.separator = nullptr;
  obj->w2.dateFormat = nullptr;
  obj->locale = nullptr;
}

WvxListenerGroup **listenerSlot(WvxObject obj) {
  switch (wvxIntlObjType(obj)) {
    case WVX_TYPE_LOGGER:
    case WVX_TYPE_FILTER:
      return &obj->w2.listeners;
    case WVX_TYPE_HANDLER:
      return &obj->w1.listeners;
    default:
      return nullptr;
  }
}

// Drops what an object holds of other objects and of its class: listeners, variables, formatter.
void dropHoldings(WvxObject obj) {
  if (WvxListenerGroup **group = listenerSlot(obj)) {
    wvxIntlFreeListenerGroup(*group);
    *group = nullptr;
  }
  if (obj->vars != nullptr && obj->cls->fFreeVars != nullptr) obj->cls->fFreeVars(obj->vars);
  obj->vars = nullptr;
  if (obj->cls->type == WVX_TYPE_HANDLER) {
    wvxIntlReleaseObject(obj->w2.formatter);
    obj->w2.formatter = nullptr;
  }
}

void freeRecord(WvxObject obj) {
  wvxIntlFreeStringToStringMap(obj->props);
  if (obj->cls->type == WVX_TYPE_FORMATTER) freeFormatterWords(obj);
  PlkMemoryFree(obj->name);
  PlkMemoryFree(obj);
}

// Destroys an object that only the registry still holds. Dropping the registry's reference takes
// the count to 0, which destroys nothing further.
void destroyObject(WvxObject obj) {
  wvxIntlStringToObjMapRem(WVX_TK_INSTANCES, obj->name);
  if (obj->cls->type == WVX_TYPE_HANDLER) obj->cls->ops.handler.fClose(obj);
  dropHoldings(obj);
  freeRecord(obj);
}

WvxObjClass *configuredClass(const char *name) {
  WvxObjCfg *cfg = wvxIntlLogMgrGetCfg(name);
  bool found = false;
  char *className = wvxIntlGetInheritedObjCfgProp(cfg, "className", &found);
  wvxIntlReleaseObjCfg(cfg);
  WvxObjClass *cls = nullptr;
  if (className == nullptr) {
    wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_CLASS_MISSING, WVX_STRING, name, WVX_END);
  } else if ((cls = wvxIntlStringToObjClassMapGet(WVX_TK_CLASSES, className)) == nullptr) {
    wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_CLASS_UNDEFINED, WVX_STRING, className, WVX_STRING, name, WVX_END);
  }
  PlkMemoryFree(className);
  return cls;
}

// An existing object of the name, checked against the requested class; NULL after a message.
WvxObject existingObject(WvxObject obj, const char *name, const char *className) {
  if (obj->cls == nullptr) {
    wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_OBJECT_CORRUPT, WVX_STRING, name, WVX_END);
  } else if (className != nullptr && std::strcmp(className, obj->cls->name) != 0) {
    wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_OBJECT_WRONG_CLASS, WVX_STRING, name, WVX_STRING, obj->cls->name, WVX_STRING,
               className, WVX_END);
  } else {
    return obj;
  }
  wvxIntlReleaseObject(obj);
  return nullptr;
}

WvxObject newObject(WvxObjClass *cls, const char *name) {
  auto *obj = static_cast<WvxObject>(PlkMemoryCalloc(1, sizeof(wvxObjectImpl)));
  char *copy = PlkStringDup(name);
  if (obj == nullptr || copy == nullptr) {
    PlkMemoryFree(obj);
    PlkMemoryFree(copy);
    wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_OUT_OF_MEMORY, WVX_END);
    return nullptr;
  }
  obj->cls = cls;
  obj->name = copy;
  obj->enabled = true;
  if (cls->type == WVX_TYPE_LOGGER || cls->type == WVX_TYPE_FILTER) obj->w1.level = WVX_LEVEL_DEBUG_MIN;
  wvxObjectUpdateGate(obj);
  if (cls->type == WVX_TYPE_HANDLER) obj->w2.formatter = wvxIntlGetObject(WVX_DEFAULT_FORMATTER, "wvx_basicformatter");
  if (cls->fAllocVars != nullptr) obj->vars = cls->fAllocVars();
  return obj;
}

// True when target can be reached from start through listener groups.
bool reaches(WvxObject start, WvxObject target) {
  if (start == target) return true;
  WvxListenerGroup **group = listenerSlot(start);
  if (group == nullptr || *group == nullptr) return false;
  for (wvxLink *link = (*group)->chain.first; link != nullptr; link = link->next)
    if (reaches(static_cast<WvxObject>(link->elem), target)) return true;
  return false;
}

}  // namespace

WvxObject wvxIntlGetObject(const char *name, const char *className) {
  if (name == nullptr || WVX_TK_INSTANCES == nullptr) return nullptr;
  if (WvxObject obj = wvxIntlStringToObjMapGet(WVX_TK_INSTANCES, name)) return existingObject(obj, name, className);

  WvxObjClass *cls;
  if (className != nullptr) {
    cls = wvxIntlStringToObjClassMapGet(WVX_TK_CLASSES, className);
    if (cls == nullptr)
      wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_CLASS_UNDEFINED, WVX_STRING, className, WVX_STRING, name, WVX_END);
  } else {
    cls = configuredClass(name);
  }
  if (cls == nullptr) return nullptr;

  WvxObject obj = newObject(cls, name);
  if (obj == nullptr) return nullptr;
  if (!wvxIntlStringToObjMapPut(WVX_TK_INSTANCES, name, obj)) {
    destroyObject(obj);  // not registered: its removal from the registry finds nothing
    wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_OUT_OF_MEMORY, WVX_END);
    return nullptr;
  }
  wvxIntlAcquireObject(obj);  // the caller's reference, taken before the configuration runs
  wvxIntlLogMgrApplyCfg(obj, name);
  return obj;
}

WvxObject wvxIntlAcquireObject(WvxObject obj) {
  if (obj != nullptr) obj->refs++;
  return obj;
}

void wvxIntlReleaseObject(WvxObject obj) {
  if (obj == nullptr || obj->cls == nullptr) return;
  obj->refs--;
  if (obj->refs == 1 && !closing) destroyObject(obj);
}

WvxStringToStringMap *wvxIntlObjProps(WvxObject obj) {
  if (obj == nullptr) return nullptr;
  if (obj->props == nullptr) obj->props = wvxIntlAllocStringToStringMap();
  return obj->props;
}

void wvxIntlSetObjProp(WvxObject obj, const char *key, const char *value) {
  if (obj == nullptr || key == nullptr) return;
  WvxStringToStringMap *props = wvxIntlObjProps(obj);
  if (props == nullptr || !wvxIntlStringToStringMapPut(props, key, value)) return;
  if (obj->cls != nullptr && obj->cls->fCfgChange != nullptr) obj->cls->fCfgChange(obj, key);
}

char *wvxIntlGetObjProp(WvxObject obj, const char *key, bool *found) {
  // A property stored with a NULL value reads as absent.
  char *value = obj != nullptr ? wvxIntlStringToStringMapGet(obj->props, key) : nullptr;
  if (found != nullptr) *found = value != nullptr;
  return value;
}

WvxListenerGroup *wvxIntlObjListeners(WvxObject obj) {
  WvxListenerGroup **group = listenerSlot(obj);
  return group == nullptr ? nullptr : *group;
}

bool wvxIntlAddListener(WvxObject obj, WvxObject listener) {
  WvxListenerGroup **group = listenerSlot(obj);
  if (group == nullptr || listener == nullptr) return false;
  // A listener from which obj can be reached would make dispatch run in a circle.
  if (reaches(listener, obj)) {
    wvxIntlLogVA(WVX_LEVEL_ERROR, WVX_MSG_LISTENER_CYCLE, WVX_MSG_LISTENER_CYCLE_TEXT, WVX_STRING, listener->name,
                 WVX_STRING, obj->name, WVX_END);
    return false;
  }
  if (*group == nullptr && (*group = wvxIntlAllocListenerGroup()) == nullptr) return false;
  return wvxIntlListenerGroupAdd(*group, listener);
}

bool wvxIntlRemListener(WvxObject obj, WvxObject listener) {
  WvxListenerGroup **group = listenerSlot(obj);
  return group != nullptr && *group != nullptr && wvxIntlListenerGroupRem(*group, listener);
}

void wvxIntlSetObjectEnabled(WvxObject obj, bool enabled) {
  if (obj == nullptr) return;
  __atomic_store_n(&obj->enabled, enabled, __ATOMIC_RELAXED);
  wvxObjectUpdateGate(obj);
}

bool wvxIntlIsObjectEnabled(WvxObject obj) {
  return obj != nullptr && __atomic_load_n(&obj->enabled, __ATOMIC_RELAXED);
}

void wvxIntlCloseObjects(void) {
  if (WVX_TK_INSTANCES != nullptr) {
    closing = true;
    wvxChain &all = WVX_TK_INSTANCES->chain;
    // Handlers are closed while every formatter still works; then every object lets go of what it
    // holds, so that no destroyed object is touched later; then each record is freed once.
    for (wvxLink *link = all.first; link != nullptr; link = link->next) {
      auto obj = static_cast<WvxObject>(link->elem);
      if (wvxIntlObjType(obj) == WVX_TYPE_HANDLER) obj->cls->ops.handler.fClose(obj);
    }
    for (wvxLink *link = all.first; link != nullptr; link = link->next) {
      auto obj = static_cast<WvxObject>(link->elem);
      if (obj->cls != nullptr) dropHoldings(obj);
    }
    while (all.first != nullptr) {
      auto obj = static_cast<WvxObject>(all.first->elem);
      wvxIntlStringToObjMapRem(WVX_TK_INSTANCES, obj->name);
      if (obj->cls != nullptr) freeRecord(obj);
    }
    wvxIntlFreeStringToObjMap(WVX_TK_INSTANCES);
    WVX_TK_INSTANCES = nullptr;
    closing = false;
  }
  wvxIntlCloseClasses();
}
