// wvx_api_log.cpp - the level test and the logging calls with their VA twins.
//
// A logging call tests the level first, without lock and without building anything; then, under
// the API lock, it builds the event from the texts and the typed parameter list, hands it to the
// logger's FLog (which carries it through filters, handlers and formatters) and frees it.
#include "wvx_internal.h"

namespace {

// One logging call's arguments in one place: message calls fill catalogue, set and key, trace
// calls fill file, function and line, and both put their default text or format in text; the
// unused fields stay null or zero.
struct Call {
  int level;
  bool isMessage;
  const char *catalogue;  // messages
  int set;
  int key;
  const char *text;  // default text or format
  const char *file;  // traces
  const char *function;
  int line;
  const char *msgId;  // set as "component" before the message, under the same lock hold
};

void addSource(WvxEvent *event, const Call &c) {
  if (c.file != nullptr) {
    WvxSetEventProp(event, "wvx_prop_srcfile", c.file);
    WvxSetEventPropInt(event, "wvx_prop_srcline", c.line);
  }
  if (c.function != nullptr) WvxSetEventProp(event, "wvx_prop_srcfunction", c.function);
}

// Returns the status of the first step that stops the call, or else the unlock's status, so a
// logger without FLog or a failed event allocation still returns that unlock status.
unsigned char logEvent(WvxLogger logger, const Call &c, va_list args) {
  // The level test comes before the lock, so a call below the logger's level takes no lock and
  // formats nothing.
  if (!WvxIsLoggable(logger, c.level)) return WVX_STATUS_NOT_LOGGABLE;
  if (!wvxApiLock()) return WVX_STATUS_NO_LOCK;
  // The component is set on the logger itself before the event is built, and nothing here resets
  // it after the call.
  if (c.msgId != nullptr) wvxIntlSetObjProp(logger, "component", c.msgId);
  if (WvxFLog fLog = wvxObjectLoggerFLog(logger)) {
    if (WvxEvent *event = WvxVaAllocEvent(c.level, c.catalogue, c.set, c.key, c.text, args)) {
      WvxSetEventIsMessage(event, c.isMessage);
      if (!c.isMessage) addSource(event, c);
      // The event lives only for the length of this call, since it is freed as soon as FLog
      // returns.
      fLog(logger, event);
      WvxFreeEvent(event);
    }
  }
  return wvxApiUnlock();
}

Call message(int level, const char *catalogue, int set, int key, const char *text) {
  return Call{level, true, catalogue, set, key, text, nullptr, nullptr, 0, nullptr};
}

Call trace(int level, const char *file, const char *function, int line, const char *format) {
  return Call{level, false, nullptr, 0, 0, format, file, function, line, nullptr};
}

}  // namespace

// Null comes back alike for a null logger, a lock that cannot be taken and a logger that has no
// FLog.
WvxFLog WvxLoggerGetFLog(WvxLogger logger) {
  if (logger == nullptr || !wvxApiLock()) return nullptr;
  WvxFLog fLog = wvxObjectLoggerFLog(logger);
  wvxApiUnlock();
  return fLog;
}

int wvxIntlIsLoggable(void) { return 0; }

// Defines the VA twin and the variadic call of one message level; the variadic one calls logEvent
// itself rather than going through its twin.
#define WVX_MESSAGE_CALL(Name, Level)                                                                                 \
  unsigned char Name##VA(WvxLogger logger, const char *catalogue, int set, int key, const char *text, va_list args) { \
    return logEvent(logger, message(Level, catalogue, set, key, text), args);                                         \
  }                                                                                                                   \
  unsigned char Name(WvxLogger logger, const char *catalogue, int set, int key, const char *text, ...) {              \
    va_list args;                                                                                                     \
    va_start(args, text);                                                                                             \
    unsigned char status = logEvent(logger, message(Level, catalogue, set, key, text), args);                         \
    va_end(args);                                                                                                     \
    return status;                                                                                                    \
  }

// As the message macro, for trace levels; the parenthesised name keeps a function-like macro of
// the same name, if one is defined, from expanding in the definition.
#define WVX_TRACE_CALL(Name, Level)                                                                                 \
  unsigned char Name##VA(WvxLogger logger, const char *file, const char *function, int line, const char *format,    \
                         va_list args) {                                                                            \
    return logEvent(logger, trace(Level, file, function, line, format), args);                                      \
  }                                                                                                                 \
  unsigned char(Name)(WvxLogger logger, const char *file, const char *function, int line, const char *format, ...) { \
    va_list args;                                                                                                   \
    va_start(args, format);                                                                                         \
    unsigned char status = logEvent(logger, trace(Level, file, function, line, format), args);                      \
    va_end(args);                                                                                                   \
    return status;                                                                                                  \
  }

// Fatal and error share the message form with warn, info and the level-free WvxLogMsg; the three
// debug levels are traces and so carry source properties.
WVX_MESSAGE_CALL(WvxLogFatal, WVX_LEVEL_FATAL)
WVX_MESSAGE_CALL(WvxLogError, WVX_LEVEL_ERROR)
WVX_MESSAGE_CALL(WvxLogWarn, WVX_LEVEL_WARN)
WVX_MESSAGE_CALL(WvxLogInfo, WVX_LEVEL_INFO)
WVX_MESSAGE_CALL(WvxLogMsg, WVX_LEVEL_NONE)
WVX_TRACE_CALL(WvxLogDebugMin, WVX_LEVEL_DEBUG_MIN)
WVX_TRACE_CALL(WvxLogDebugMid, WVX_LEVEL_DEBUG_MID)
WVX_TRACE_CALL(WvxLogDebugMax, WVX_LEVEL_DEBUG_MAX)

unsigned char WvxLogTextVA(WvxLogger logger, const char *format, va_list args) {
  // A trace with no file, function or line, so the event gets no source properties, at level NONE.
  return logEvent(logger, trace(WVX_LEVEL_NONE, nullptr, nullptr, 0, format), args);
}

unsigned char WvxLogText(WvxLogger logger, const char *format, ...) {
  va_list args;
  va_start(args, format);
  unsigned char status = WvxLogTextVA(logger, format, args);
  va_end(args);
  return status;
}

// Unlike the fixed-level calls, the level here is the caller's choice.
unsigned char WvxLogMsgWithIdVA(WvxLogger logger, const char *msgId, int level, const char *catalogue, int set, int key,
                                const char *text, va_list args) {
  Call c = message(level, catalogue, set, key, text);
  // msgId is filled in after message() because that helper always leaves it null.
  c.msgId = msgId;
  return logEvent(logger, c, args);
}

unsigned char WvxLogMsgWithId(WvxLogger logger, const char *msgId, int level, const char *catalogue, int set, int key,
                              const char *text, ...) {
  va_list args;
  va_start(args, text);
  unsigned char status = WvxLogMsgWithIdVA(logger, msgId, level, catalogue, set, key, text, args);
  va_end(args);
  return status;
}
