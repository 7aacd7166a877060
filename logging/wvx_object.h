// wvx_object.h - class and object records, shared by the object model and the foundations.
//
// The object model (classes, objects, dispatch) owns these records; they are declared here so
// that the lower layers can dispatch the toolkit's own messages through the error logger and
// hold references in their containers. Everything here assumes the API lock is held.
#ifndef WVX_OBJECT_H
#define WVX_OBJECT_H

#include <stddef.h>

#include "WvxTypes.h"

// Class record: owned by the class registry, freed at close.
struct WvxObjClass {
  uint32_t type;     // WVX_TYPE_LOGGER ... WVX_TYPE_FORMATTER
  char *name;        // unique in the registry
  WvxI18Msg *desc;   // shared by all objects of the class, or NULL
  union {
    struct { WvxFLog fLog; } logger;
    struct { WvxFProcess fProcess; WvxFIsLoggable fIsLoggable; WvxFLog fLog; } filter;
    struct { WvxFProcess fProcess; WvxFOpen fOpen; WvxFClose fClose; } handler;
    struct { WvxFFormat fFormat; WvxFGetHeader fGetHeader; WvxFGetTrailer fGetTrailer; WvxFBindMsg fBindMsg; } formatter;
  } ops;
  WvxFAllocVars fAllocVars;
  WvxFFreeVars fFreeVars;
  WvxFCfgChange fCfgChange;
};

// Object record, the target of every handle.
struct wvxObjectImpl {
  WvxLevelGate gate;  // first: the inline level test of wvx_api.h reads it through the handle
  WvxObjClass *cls;  // never NULL for a well-formed object
  int refs;
  char *name;
  bool enabled;
  union {            // word 1, by type
    int level;                     // logger, filter
    WvxListenerGroup *listeners;   // handler
    char *separator;               // formatter
  } w1;
  union {            // word 2, by type
    WvxListenerGroup *listeners;   // logger, filter
    WvxObject formatter;           // handler (one reference held)
    char *dateFormat;              // formatter
  } w2;
  char *locale;      // word 3: formatter's canonical locale
  WvxStringToStringMap *props;
  void *vars;        // the class's variable block
};

static_assert(offsetof(wvxObjectImpl, gate) == 0, "the level gate must be the record's first word");

// Sets the level gate from the enabled flag and, for loggers and filters, the level; called
// after every change of either.
inline void wvxObjectUpdateGate(WvxObject obj) {
  int64_t lowest = WVX_GATE_OPEN;
  bool leveled = obj->cls != nullptr && (obj->cls->type == WVX_TYPE_LOGGER || obj->cls->type == WVX_TYPE_FILTER);
  if (!obj->enabled)
    lowest = WVX_GATE_CLOSED;
  else if (leveled && obj->w1.level != WVX_LEVEL_NONE)
    lowest = obj->w1.level;
  __atomic_store_n(&obj->gate.lowest, lowest, __ATOMIC_RELAXED);
}

// The level test: NULL or disabled objects pass nothing; an event or an object at no level
// (-9999) passes; otherwise the event's level must reach the object's.
inline bool wvxObjectPassesLevel(WvxObject obj, int level) {
  if (obj == nullptr || !obj->enabled) return false;
  if (level == WVX_LEVEL_NONE || obj->w1.level == WVX_LEVEL_NONE) return true;
  return level >= obj->w1.level;
}

// The logger's FLog when the object is an enabled logger whose class has one, else NULL.
inline WvxFLog wvxObjectLoggerFLog(WvxObject obj) {
  if (obj == nullptr || !obj->enabled || obj->cls == nullptr || obj->cls->type != WVX_TYPE_LOGGER) return nullptr;
  return obj->cls->ops.logger.fLog;
}

// Object model operations the foundations rely on (implemented with the object model).
WvxObject wvxIntlAcquireObject(WvxObject obj);
void wvxIntlReleaseObject(WvxObject obj);
void wvxIntlSetObjProp(WvxObject obj, const char *key, const char *value);

#endif
