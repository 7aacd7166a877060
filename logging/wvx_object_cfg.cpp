// wvx_object_cfg.cpp - the properties every class understands: the logger base's "level" and the
// object base's "logging", "listenerNames" and the four description keys.
//
// A class's FCfgChange handles its own keys and passes every other key down to its base; the
// property's value is already stored in the object's map when FCfgChange is called.
#include <strings.h>

#include "wvx_internal.h"

namespace {

const char kBlanks[] = " \t\r\n\f\v";

// Replaces the object's listeners by the objects named in the value, found or created.
void setListenerNames(WvxObject obj, const char *value) {
  if (WvxListenerGroup *group = wvxIntlObjListeners(obj)) {
    WvxIterator it = wvxIntlListenerGroupIterator(group);
    while (it != nullptr) it = wvxIntlListenerGroupIterRem(it);
  }
  for (WvxStrTokIter it = WvxStrTokIterator(value, kBlanks); WvxStrTokIterHasNext(&it); it = WvxStrTokIterNext(it)) {
    char *name = WvxStrTokIterGet(&it);
    WvxObject listener = wvxIntlGetObject(name, nullptr);
    if (listener != nullptr) wvxIntlAddListener(obj, listener);
    wvxIntlReleaseObject(listener);
    PlkMemoryFree(name);
  }
}

void setLogging(WvxObject obj, const char *value) {
  if (value == nullptr) return;
  if (strcasecmp(value, "on") == 0 || strcasecmp(value, "true") == 0) wvxIntlSetObjectEnabled(obj, true);
  if (strcasecmp(value, "off") == 0 || strcasecmp(value, "false") == 0) wvxIntlSetObjectEnabled(obj, false);
}

// The class's description, created empty (set 0, key 0) when it has none.
WvxI18Msg *classDesc(WvxObject obj) {
  if (obj->cls->desc == nullptr) obj->cls->desc = wvxIntlAllocI18Msg(nullptr, 0, 0, nullptr);
  return obj->cls->desc;
}

// Replaces one of the description's texts by a copy of the value (the public setters take the API
// lock, which the caller already holds).
void replaceText(char **slot, const char *value) {
  char *copy = PlkStringDup(value);
  if (value != nullptr && copy == nullptr) return;
  PlkMemoryFree(*slot);
  *slot = copy;
}

}  // namespace

void WvxBasicObjectFCfgChange(WvxObject obj, const char *key) {
  if (obj == nullptr || obj->cls == nullptr || key == nullptr) return;
  char *value = wvxIntlGetObjProp(obj, key, nullptr);
  if (PlkStringCmp(key, "logging") == 0) {
    setLogging(obj, value);
  } else if (PlkStringCmp(key, "listenerNames") == 0) {
    setListenerNames(obj, value);
  } else if (PlkStringCmp(key, "description") == 0) {
    if (WvxI18Msg *desc = classDesc(obj)) replaceText(&desc->text, value);
  } else if (PlkStringCmp(key, "descriptionFile") == 0) {
    if (WvxI18Msg *desc = classDesc(obj)) replaceText(&desc->catalogue, value);
  } else if (PlkStringCmp(key, "descriptionSet") == 0) {
    if (WvxI18Msg *desc = classDesc(obj)) desc->set = WvxGetMapPropInt(obj->props, key, nullptr);
  } else if (PlkStringCmp(key, "descriptionKey") == 0) {
    if (WvxI18Msg *desc = classDesc(obj)) desc->key = WvxGetMapPropInt(obj->props, key, nullptr);
  }
  PlkMemoryFree(value);
}

void WvxBasicLoggerFCfgChange(WvxObject logger, const char *key) {
  if (PlkStringCmp(key, "level") != 0) {
    WvxBasicObjectFCfgChange(logger, key);
    return;
  }
  char *value = wvxIntlGetObjProp(logger, key, nullptr);
  __atomic_store_n(&logger->w1.level, WvxGetLevelFromString(value), __ATOMIC_RELAXED);
  wvxObjectUpdateGate(logger);
  PlkMemoryFree(value);
}
