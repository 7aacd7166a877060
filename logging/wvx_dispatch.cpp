// wvx_dispatch.cpp - how an event travels: the base FLog of loggers, filters and handlers, the
// base filter FProcess, and the empty handler operations that classes without their own get.
//
// An event goes from a logger to its listeners in order, depth first; a filter passes it to its
// own listeners when its test gives 1; a handler writes it and then passes it on. Listener groups
// never form a cycle (wvxIntlAddListener refuses one), so dispatch always ends.
#include "wvx_internal.h"

namespace {

// Depth of dispatch through the error logger: a problem reported while the error logger's own
// chain handles an event (a failing handler of the error logger, for instance) is dropped instead
// of being reported through the same failing chain again.
int errorLoggerDepth = 0;

bool hasListeners(WvxObject obj) {
  WvxListenerGroup *group = wvxIntlObjListeners(obj);
  return group != nullptr && group->chain.first != nullptr;
}

void passToListeners(WvxObject obj, WvxEvent *event) {
  WvxListenerGroup *group = wvxIntlObjListeners(obj);
  for (WvxIterator it = wvxIntlListenerGroupIterator(group); it != nullptr; it = wvxIntlListenerGroupIterNext(it)) {
    WvxObject listener = wvxIntlListenerGroupIterGet(it);
    uint32_t type = wvxIntlObjType(listener);
    if (type == WVX_TYPE_FILTER && listener->cls->ops.filter.fProcess != nullptr)
      listener->cls->ops.filter.fProcess(listener, event);
    else if (type == WVX_TYPE_HANDLER && listener->cls->ops.handler.fProcess != nullptr)
      listener->cls->ops.handler.fProcess(listener, event);
    wvxIntlReleaseObject(listener);
  }
}

}  // namespace

void WvxBasicObjectFLog(WvxObject obj, WvxEvent *event) {
  if (!wvxIntlIsObjectEnabled(obj)) return;
  bool isErrorLogger = obj == WVX_TK_ERROR_LOG;
  if (!hasListeners(obj)) {
    if (wvxIntlObjType(obj) == WVX_TYPE_LOGGER && !isErrorLogger)
      wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_NO_LISTENERS, WVX_STRING, obj->name, WVX_END);
    return;
  }
  if (isErrorLogger && errorLoggerDepth > 0) return;
  if (isErrorLogger) ++errorLoggerDepth;
  passToListeners(obj, event);
  if (isErrorLogger) --errorLoggerDepth;
}

void WvxBasicFilterFProcess(WvxObject filter, WvxEvent *event) {
  if (!wvxIntlIsObjectEnabled(filter) || wvxIntlObjType(filter) != WVX_TYPE_FILTER) return;
  WvxFIsLoggable test = filter->cls->ops.filter.fIsLoggable;
  WvxFLog log = filter->cls->ops.filter.fLog;
  if (test != nullptr && log != nullptr && test(filter, event) == 1) log(filter, event);
}

void WvxBasicHandlerFProcess(WvxObject, WvxEvent *) {}

void WvxBasicHandlerFOpen(WvxObject) {}

void WvxBasicHandlerFClose(WvxObject) {}
