// wvx_object_model.h - classes, named objects and dispatch: the object model's internal calls.
//
// The records themselves are in wvx_object.h. Every call here assumes the API lock is held; the
// public forms (wvx_api.h) take it. Ownership: the object registry holds one reference to every
// object, and so does each caller of a lookup, each listener group containing the object and each
// handler using it as formatter; an object whose count falls back to the registry's alone is
// destroyed. Classes live until the toolkit is closed.
#ifndef WVX_OBJECT_MODEL_H
#define WVX_OBJECT_MODEL_H

#include "wvx_object.h"

// Registries; NULL while no class is registered.
extern WvxStringToObjClassMap *WVX_TK_CLASSES;
extern WvxStringGroup *WVX_TK_LOGGER_CLASSNAMES;
extern WvxStringGroup *WVX_TK_FILTER_CLASSNAMES;
extern WvxStringGroup *WVX_TK_HANDLER_CLASSNAMES;
extern WvxStringGroup *WVX_TK_FORMATTER_CLASSNAMES;
extern WvxStringToObjMap *WVX_TK_INSTANCES;

// Creates the registries with the eleven built-in classes when they do not exist yet; false
// (after message 50 on standard error) when they cannot be allocated.
bool wvxIntlInitClasses(void);
// Destroys every object exactly once, whatever references are still held, then frees every class
// record and the registries. Releases made during the walk only decrement.
void wvxIntlCloseObjects(void);
// Frees every class record and the registries (after the objects are gone).
void wvxIntlCloseClasses(void);

// Class registration: nothing for a NULL name or a name already registered. The description is
// copied. Empty slots get the defaults of the type.
bool wvxIntlAddLoggerClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree,
                           WvxFCfgChange fCfg, WvxFLog fLog);
bool wvxIntlAddFilterClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree,
                           WvxFCfgChange fCfg, WvxFProcess fProcess, WvxFIsLoggable fIsLoggable, WvxFLog fLog);
bool wvxIntlAddHandlerClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree,
                            WvxFCfgChange fCfg, WvxFProcess fProcess, WvxFOpen fOpen, WvxFClose fClose);
bool wvxIntlAddFormatterClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree,
                              WvxFCfgChange fCfg, WvxFFormat fFormat, WvxFGetHeader fHeader, WvxFGetTrailer fTrailer,
                              WvxFBindMsg fBind);

// Objects. wvxIntlGetObject finds or creates the named object and adds a reference for the caller.
WvxObject wvxIntlGetObject(const char *name, const char *className);
char *wvxIntlGetObjProp(WvxObject obj, const char *key, bool *found);  // new copy or NULL
// The object's property map, created on first use (the typed setters write through it); NULL
// when memory runs out.
WvxStringToStringMap *wvxIntlObjProps(WvxObject obj);
bool wvxIntlAddListener(WvxObject obj, WvxObject listener);
bool wvxIntlRemListener(WvxObject obj, WvxObject listener);
WvxListenerGroup *wvxIntlObjListeners(WvxObject obj);  // NULL for formatters and groupless objects
void wvxIntlSetObjectEnabled(WvxObject obj, bool enabled);
bool wvxIntlIsObjectEnabled(WvxObject obj);
// The object's type when it has a class record, else 0.
inline uint32_t wvxIntlObjType(WvxObject obj) { return obj != nullptr && obj->cls != nullptr ? obj->cls->type : 0; }

// Base operations shared by the classes.
void WvxBasicObjectFLog(WvxObject obj, WvxEvent *event);
void WvxBasicObjectFCfgChange(WvxObject obj, const char *key);
void WvxBasicLoggerFCfgChange(WvxObject logger, const char *key);
void WvxBasicFilterFProcess(WvxObject filter, WvxEvent *event);
void WvxBasicHandlerFProcess(WvxObject handler, WvxEvent *event);
void WvxBasicHandlerFOpen(WvxObject handler);
void WvxBasicHandlerFClose(WvxObject handler);

#endif
