// wvx_api.h - the toolkit's life cycle, its named objects and the logging calls (included by
// cmlog.h; programs include cmlog.h).
//
// A program opens the toolkit once with its properties file, obtains the loggers and handlers it
// keeps, adjusts their properties, logs from any thread and closes the toolkit once at exit. Every
// call accepts a NULL handle and then does nothing, before opening and after closing too. Every
// call but WvxIsLoggable takes the toolkit's API lock for its whole duration, the dispatch of an
// event included, so concurrent threads write one event at a time. A handle obtained from
// WvxGetObject stays valid until WvxCloseToolkit.
//
// The calls that return no value of their own return a status byte: 0 when the level test failed,
// 0xFF when the API lock could not be taken, else the status of releasing the lock ('-').
#ifndef WVX_API_H
#define WVX_API_H

#include <stdarg.h>

#include "WvxTypes.h"

// ---------------------------------------------------------------------------------------------
// Life cycle.

// Opens the toolkit with a properties file (or none); true when open afterwards. A second
// opening keeps the first configuration. An unreadable file prints message WVX0051E on standard
// error and leaves the toolkit closed.
bool WvxOpenToolkit(const char *propertiesFile);
// Destroys every object and class; every handle becomes invalid. The toolkit can be opened again.
unsigned char WvxCloseToolkit(void);

// ---------------------------------------------------------------------------------------------
// Objects.

// Finds or creates the named object, with one reference for the caller; with a NULL class the
// class and configuration come from the properties file.
WvxObject WvxGetObject(const char *name, const char *className);
WvxObject WvxAcquireObject(WvxObject obj);
void WvxReleaseObject(WvxObject obj);
char *WvxGetObjectName(WvxObject obj);  // new copy
char *WvxGetObjectDesc(WvxObject obj);  // the class description as text, new copy
bool WvxAreObjectsEqual(WvxObject a, WvxObject b);
void WvxSetObjectEnabled(WvxObject obj, bool enabled);
bool WvxIsObjectEnabled(WvxObject obj);

// Properties: the value is stored as text and the object's class applies it.
unsigned char WvxSetObjProp(WvxObject obj, const char *key, const char *value);
unsigned char WvxSetObjPropBool(WvxObject obj, const char *key, unsigned char value);
unsigned char WvxSetObjPropInt(WvxObject obj, const char *key, int value);
unsigned char WvxSetObjPropLong(WvxObject obj, const char *key, int64_t value);
unsigned char WvxSetObjPropFloat(WvxObject obj, const char *key, float value);
unsigned char WvxSetObjPropDouble(WvxObject obj, const char *key, double value);
char *WvxGetObjProp(WvxObject obj, const char *key, bool *found);  // new copy or NULL
unsigned char WvxGetObjPropBool(WvxObject obj, const char *key, bool *found);
int WvxGetObjPropInt(WvxObject obj, const char *key, bool *found);
int64_t WvxGetObjPropLong(WvxObject obj, const char *key, bool *found);
float WvxGetObjPropFloat(WvxObject obj, const char *key, bool *found);
double WvxGetObjPropDouble(WvxObject obj, const char *key, bool *found);

// Listeners of loggers, filters and handlers. A listener from which the object can be reached
// would make events run in a circle and is refused (message WVXBC0064W).
bool WvxAddListener(WvxObject obj, WvxObject listener);
bool WvxRemListener(WvxObject obj, WvxObject listener);
WvxIterator WvxGetListeners(WvxObject obj);  // first link of the listener group, NULL if none

// Filters and handlers.
bool WvxIsLoggableByFilter(WvxObject filter, WvxEvent *event);
char *WvxHandlerDoFmt(WvxHandler handler, WvxEvent *event);
char *WvxHandlerGetFmtHeader(WvxHandler handler);
char *WvxHandlerGetFmtTrailer(WvxHandler handler);
unsigned char WvxHandlerSetFormatter(WvxHandler handler, WvxObject formatter);
WvxObject WvxHandlerGetFormatter(WvxHandler handler);  // with a reference for the caller

// Classes of the program's own; registering one before opening also registers the built-ins.
bool WvxAddLoggerClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree, WvxFCfgChange fCfg,
                       WvxFLog fLog);
bool WvxAddFilterClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree, WvxFCfgChange fCfg,
                       WvxFProcess fProcess, WvxFIsLoggable fIsLoggable, WvxFLog fLog);
bool WvxAddHandlerClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree, WvxFCfgChange fCfg,
                        WvxFProcess fProcess, WvxFOpen fOpen, WvxFClose fClose);
bool WvxAddFormatterClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree,
                          WvxFCfgChange fCfg, WvxFFormat fFormat, WvxFGetHeader fHeader, WvxFGetTrailer fTrailer,
                          WvxFBindMsg fBind);
WvxIterator WvxGetLoggerClasses(void);
WvxIterator WvxGetFilterClasses(void);
WvxIterator WvxGetHandlerClasses(void);
WvxIterator WvxGetFormatterClasses(void);

// ---------------------------------------------------------------------------------------------
// The level test and the logging calls.

// False for NULL or a disabled object; true for an event or an object at no level (-9999);
// otherwise level >= the object's level. Takes no lock; reads only the object's level gate (a
// change of "level" or "logging" by another thread may be seen one call late).
inline bool WvxIsLoggable(WvxObject obj, int level) {
  if (obj == nullptr) return false;
  int64_t lowest = __atomic_load_n(&reinterpret_cast<const WvxLevelGate *>(obj)->lowest, __ATOMIC_RELAXED);
  return level == WVX_LEVEL_NONE ? lowest != WVX_GATE_CLOSED : level >= lowest;
}
WvxFLog WvxLoggerGetFLog(WvxLogger logger);
int wvxIntlIsLoggable(void);

// Messages: catalogue name or NULL, set, key, default text (a format with positional
// conversions), then the typed parameter list ended by 0.
unsigned char WvxLogFatal(WvxLogger logger, const char *catalogue, int set, int key, const char *text, ...);
unsigned char WvxLogError(WvxLogger logger, const char *catalogue, int set, int key, const char *text, ...);
unsigned char WvxLogWarn(WvxLogger logger, const char *catalogue, int set, int key, const char *text, ...);
unsigned char WvxLogInfo(WvxLogger logger, const char *catalogue, int set, int key, const char *text, ...);
unsigned char WvxLogMsg(WvxLogger logger, const char *catalogue, int set, int key, const char *text, ...);
unsigned char WvxLogFatalVA(WvxLogger logger, const char *catalogue, int set, int key, const char *text, va_list args);
unsigned char WvxLogErrorVA(WvxLogger logger, const char *catalogue, int set, int key, const char *text, va_list args);
unsigned char WvxLogWarnVA(WvxLogger logger, const char *catalogue, int set, int key, const char *text, va_list args);
unsigned char WvxLogInfoVA(WvxLogger logger, const char *catalogue, int set, int key, const char *text, va_list args);
unsigned char WvxLogMsgVA(WvxLogger logger, const char *catalogue, int set, int key, const char *text, va_list args);

// Sets the logger's "component" property (the message id) and logs the message at `level`, both
// under one hold of the API lock, so that no thread's message carries another thread's id. The
// programs' message helper logs every message through it.
unsigned char WvxLogMsgWithId(WvxLogger logger, const char *msgId, int level, const char *catalogue, int set, int key,
                              const char *text, ...);
unsigned char WvxLogMsgWithIdVA(WvxLogger logger, const char *msgId, int level, const char *catalogue, int set, int key,
                                const char *text, va_list args);

// Traces: source file name or NULL, function name or NULL, line, format, then the typed
// parameter list ended by 0.
unsigned char WvxLogDebugMin(WvxLogger logger, const char *file, const char *function, int line, const char *format,
                             ...);
unsigned char WvxLogDebugMid(WvxLogger logger, const char *file, const char *function, int line, const char *format,
                             ...);
unsigned char WvxLogDebugMax(WvxLogger logger, const char *file, const char *function, int line, const char *format,
                             ...);
unsigned char WvxLogDebugMinVA(WvxLogger logger, const char *file, const char *function, int line, const char *format,
                               va_list args);
unsigned char WvxLogDebugMidVA(WvxLogger logger, const char *file, const char *function, int line, const char *format,
                               va_list args);
unsigned char WvxLogDebugMaxVA(WvxLogger logger, const char *file, const char *function, int line, const char *format,
                               va_list args);
// The trace calls test the level at the call site, before the call and before their arguments
// are evaluated, so that a trace the logger turns away costs one load and compare. The
// parenthesised name calls the function itself, which tests the level again.
#define WvxLogDebugMin(logger, ...) \
  (WvxIsLoggable((logger), WVX_LEVEL_DEBUG_MIN) ? (WvxLogDebugMin)((logger), __VA_ARGS__) : (unsigned char)0)
#define WvxLogDebugMid(logger, ...) \
  (WvxIsLoggable((logger), WVX_LEVEL_DEBUG_MID) ? (WvxLogDebugMid)((logger), __VA_ARGS__) : (unsigned char)0)
#define WvxLogDebugMax(logger, ...) \
  (WvxIsLoggable((logger), WVX_LEVEL_DEBUG_MAX) ? (WvxLogDebugMax)((logger), __VA_ARGS__) : (unsigned char)0)
// A trace without source, function and line, at no level.
unsigned char WvxLogText(WvxLogger logger, const char *format, ...);
unsigned char WvxLogTextVA(WvxLogger logger, const char *format, va_list args);

// ---------------------------------------------------------------------------------------------
// The program-wide logging globals, defined once by each program that logs. The four handles
// are NULL while no toolkit is open.
extern WvxLogger msgLogger;      // "KWZID.mw.logger.msg"
extern WvxLogger trcLogger;      // "KWZID.mw.logger.trc"
extern WvxHandler msgHandler;    // "KWZID.mw.handler.file.msg"
extern WvxHandler trcHandler;    // "KWZID.mw.handler.file.trc"
extern char *logComponentName;   // owned; begins every message id and trace tag
extern char *logProcessName;     // owned; the program's name without directory
extern char *msgCatalog;         // NULL: messages use their built-in texts
extern const char *msgLevelStr;  // level name last set on msgLogger
extern const char *trcLevelStr;  // level name last set on trcLogger

#endif
