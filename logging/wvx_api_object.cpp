// wvx_api_object.cpp - the public object calls: each takes the API lock around the internal call
// of the object model, and does nothing for a NULL handle or when the lock cannot be taken.
#include "wvx_handlers.h"
#include "wvx_internal.h"

namespace {

// Runs a call that returns nothing under the API lock; the status byte.
template <class Call>
unsigned char lockedStatus(Call call) {
  // The call's own result is dropped; the status is NO_LOCK when the lock fails, in which case the
  // call never runs, and otherwise whatever the unlock reports.
  if (!wvxApiLock()) return WVX_STATUS_NO_LOCK;
  call();
  return wvxApiUnlock();
}

// Stores a typed value's text through `store` and lets the class apply it.
template <class Store>
unsigned char setTyped(WvxObject obj, const char *key, Store store) {
  // Unlike WvxSetObjProp, the typed setters refuse a null key as well as a null object.
  if (obj == nullptr || key == nullptr) return WVX_STATUS_NOT_LOGGABLE;
  return lockedStatus([&] {
    WvxStringToStringMap *props = wvxIntlObjProps(obj);
    // The class hears of the change only when the value was stored and the class has fCfgChange; a
    // failed store still returns the unlock's status.
    if (props != nullptr && store(props) && obj->cls != nullptr && obj->cls->fCfgChange != nullptr)
      obj->cls->fCfgChange(obj, key);
  });
}

template <class Value, class Read>
Value getTyped(WvxObject obj, bool *found, Read read) {
  // found is cleared first, so a null object or a failed lock leaves it false and returns the
  // value-initialised Value, such as 0, false or null.
  if (found != nullptr) *found = false;
  if (obj == nullptr) return Value{};
  return wvxLocked(Value{}, [&] { return read(obj->props); });
}

// The group is dereferenced inside the lock, so the iterator is made from the group as it stands
// while the lock is held.
WvxIterator classNames(WvxStringGroup *const *group) {
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlStringGroupIterator(*group); });
}

}  // namespace

// Neither name nor className is checked here; both go straight to the internal lookup.
WvxObject WvxGetObject(const char *name, const char *className) {
  return wvxLocked<WvxObject>(nullptr, [&] { return wvxIntlGetObject(name, className); });
}

// Null comes back both for a null object and for a lock that cannot be taken.
WvxObject WvxAcquireObject(WvxObject obj) {
  if (obj == nullptr) return nullptr;
  return wvxLocked<WvxObject>(nullptr, [&] { return wvxIntlAcquireObject(obj); });
}

// The status is dropped, so a failed lock is not reported to the caller.
void WvxReleaseObject(WvxObject obj) {
  if (obj != nullptr) lockedStatus([&] { wvxIntlReleaseObject(obj); });
}

// The name is copied with PlkStringDup, whose memory comes from PlkMemoryMalloc, so the caller
// frees it with PlkMemoryFree.
char *WvxGetObjectName(WvxObject obj) {
  if (obj == nullptr) return nullptr;
  return wvxLocked<char *>(nullptr, [&] { return PlkStringDup(obj->name); });
}

char *WvxGetObjectDesc(WvxObject obj) {
  if (obj == nullptr) return nullptr;
  // An object without a class gives null; otherwise the class description is bound into new text.
  return wvxLocked<char *>(nullptr, [&] { return obj->cls != nullptr ? wvxIntlBindI18Msg(obj->cls->desc) : nullptr; });
}

// Handles are compared by identity, without taking the lock.
bool WvxAreObjectsEqual(WvxObject a, WvxObject b) { return a == b; }

void WvxSetObjectEnabled(WvxObject obj, bool enabled) {
  if (obj != nullptr) lockedStatus([&] { wvxIntlSetObjectEnabled(obj, enabled); });
}

// A null object or a failed lock reads as disabled.
bool WvxIsObjectEnabled(WvxObject obj) {
  if (obj == nullptr) return false;
  return wvxLocked(false, [&] { return wvxIntlIsObjectEnabled(obj); });
}

// The key is not checked here, and the value goes through wvxIntlSetObjProp rather than the map
// setters used by the typed calls.
unsigned char WvxSetObjProp(WvxObject obj, const char *key, const char *value) {
  if (obj == nullptr) return WVX_STATUS_NOT_LOGGABLE;
  return lockedStatus([&] { wvxIntlSetObjProp(obj, key, value); });
}

unsigned char WvxSetObjPropBool(WvxObject obj, const char *key, unsigned char value) {
  return setTyped(obj, key, [&](WvxStringToStringMap *m) { return WvxSetMapPropBool(m, key, value); });
}

unsigned char WvxSetObjPropInt(WvxObject obj, const char *key, int value) {
  return setTyped(obj, key, [&](WvxStringToStringMap *m) { return WvxSetMapPropInt(m, key, value); });
}

unsigned char WvxSetObjPropLong(WvxObject obj, const char *key, int64_t value) {
  return setTyped(obj, key, [&](WvxStringToStringMap *m) { return WvxSetMapPropLong(m, key, value); });
}

unsigned char WvxSetObjPropFloat(WvxObject obj, const char *key, float value) {
  return setTyped(obj, key, [&](WvxStringToStringMap *m) { return WvxSetMapPropFloat(m, key, value); });
}

unsigned char WvxSetObjPropDouble(WvxObject obj, const char *key, double value) {
  return setTyped(obj, key, [&](WvxStringToStringMap *m) { return WvxSetMapPropDouble(m, key, value); });
}

char *WvxGetObjProp(WvxObject obj, const char *key, bool *found) {
  // The map argument is ignored: the text is read through wvxIntlGetObjProp, which is also handed
  // found.
  return getTyped<char *>(obj, found, [&](WvxStringToStringMap *) { return wvxIntlGetObjProp(obj, key, found); });
}

unsigned char WvxGetObjPropBool(WvxObject obj, const char *key, bool *found) {
  // The typed getters read obj->props directly, where the typed setters go through
  // wvxIntlObjProps.
  return getTyped<unsigned char>(obj, found, [&](WvxStringToStringMap *m) { return WvxGetMapPropBool(m, key, found); });
}

int WvxGetObjPropInt(WvxObject obj, const char *key, bool *found) {
  return getTyped<int>(obj, found, [&](WvxStringToStringMap *m) { return WvxGetMapPropInt(m, key, found); });
}

int64_t WvxGetObjPropLong(WvxObject obj, const char *key, bool *found) {
  return getTyped<int64_t>(obj, found, [&](WvxStringToStringMap *m) { return WvxGetMapPropLong(m, key, found); });
}

float WvxGetObjPropFloat(WvxObject obj, const char *key, bool *found) {
  return getTyped<float>(obj, found, [&](WvxStringToStringMap *m) { return WvxGetMapPropFloat(m, key, found); });
}

double WvxGetObjPropDouble(WvxObject obj, const char *key, bool *found) {
  return getTyped<double>(obj, found, [&](WvxStringToStringMap *m) { return WvxGetMapPropDouble(m, key, found); });
}

// Both objects must be non-null; false also covers a failed lock.
bool WvxAddListener(WvxObject obj, WvxObject listener) {
  if (obj == nullptr || listener == nullptr) return false;
  return wvxLocked(false, [&] { return wvxIntlAddListener(obj, listener); });
}

bool WvxRemListener(WvxObject obj, WvxObject listener) {
  if (obj == nullptr || listener == nullptr) return false;
  return wvxLocked(false, [&] { return wvxIntlRemListener(obj, listener); });
}

WvxIterator WvxGetListeners(WvxObject obj) {
  if (obj == nullptr) return nullptr;
  return wvxLocked<WvxIterator>(nullptr, [&] { return wvxIntlListenerGroupIterator(wvxIntlObjListeners(obj)); });
}

bool WvxIsLoggableByFilter(WvxObject filter, WvxEvent *event) {
  if (filter == nullptr || event == nullptr) return false;
  return wvxLocked(false, [&] {
    // True only for an object of filter type whose class has fIsLoggable and whose answer is
    // exactly 1; any other answer counts as not loggable.
    return wvxIntlObjType(filter) == WVX_TYPE_FILTER && filter->cls->ops.filter.fIsLoggable != nullptr &&
           filter->cls->ops.filter.fIsLoggable(filter, event) == 1;
  });
}

char *WvxHandlerDoFmt(WvxHandler handler, WvxEvent *event) {
  if (handler == nullptr) return nullptr;
  // Only the handler is checked; a null event goes on to the internal call.
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlHandlerDoFmt(handler, event); });
}

char *WvxHandlerGetFmtHeader(WvxHandler handler) {
  if (handler == nullptr) return nullptr;
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlHandlerGetFmtHeader(handler); });
}

char *WvxHandlerGetFmtTrailer(WvxHandler handler) {
  if (handler == nullptr) return nullptr;
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlHandlerGetFmtTrailer(handler); });
}

unsigned char WvxHandlerSetFormatter(WvxHandler handler, WvxObject formatter) {
  if (handler == nullptr) return WVX_STATUS_NOT_LOGGABLE;
  // A null formatter is passed on unchecked.
  return lockedStatus([&] { wvxIntlHandlerSetFormatter(handler, formatter); });
}

WvxObject WvxHandlerGetFormatter(WvxHandler handler) {
  if (handler == nullptr) return nullptr;
  return wvxLocked<WvxObject>(nullptr, [&] { return wvxIntlHandlerGetFormatter(handler); });
}

// The class-registration calls check none of their arguments; false means the lock failed or the
// internal registration said no.
bool WvxAddLoggerClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree, WvxFCfgChange fCfg,
                       WvxFLog fLog) {
  return wvxLocked(false, [&] { return wvxIntlAddLoggerClass(name, desc, fAlloc, fFree, fCfg, fLog); });
}

bool WvxAddFilterClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree, WvxFCfgChange fCfg,
                       WvxFProcess fProcess, WvxFIsLoggable fIsLoggable, WvxFLog fLog) {
  return wvxLocked(false,
                   [&] { return wvxIntlAddFilterClass(name, desc, fAlloc, fFree, fCfg, fProcess, fIsLoggable, fLog); });
}

bool WvxAddHandlerClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree, WvxFCfgChange fCfg,
                        WvxFProcess fProcess, WvxFOpen fOpen, WvxFClose fClose) {
  return wvxLocked(false,
                   [&] { return wvxIntlAddHandlerClass(name, desc, fAlloc, fFree, fCfg, fProcess, fOpen, fClose); });
}

bool WvxAddFormatterClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree,
                          WvxFCfgChange fCfg, WvxFFormat fFormat, WvxFGetHeader fHeader, WvxFGetTrailer fTrailer,
                          WvxFBindMsg fBind) {
  return wvxLocked(false, [&] {
    return wvxIntlAddFormatterClass(name, desc, fAlloc, fFree, fCfg, fFormat, fHeader, fTrailer, fBind);
  });
}

// Each of these passes the address of its class-name group, which classNames reads only under the
// lock; a failed lock gives a null iterator.
WvxIterator WvxGetLoggerClasses(void) { return classNames(&WVX_TK_LOGGER_CLASSNAMES); }

WvxIterator WvxGetFilterClasses(void) { return classNames(&WVX_TK_FILTER_CLASSNAMES); }

WvxIterator WvxGetHandlerClasses(void) { return classNames(&WVX_TK_HANDLER_CLASSNAMES); }

WvxIterator WvxGetFormatterClasses(void) { return classNames(&WVX_TK_FORMATTER_CLASSNAMES); }
