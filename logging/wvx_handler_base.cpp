// wvx_handler_base.cpp - what every handler shares: its formatter (replaced through
// "formatterName") and the calls that ask the formatter for an event's text, header and trailer.
#include "wvx_handlers.h"

namespace {

// The handler's formatter when it is a formatter, else NULL (not acquired).
WvxObject formatterOf(WvxObject handler) {
  // Gives back the handler's own pointer without acquiring it, so callers must not release it; a
  // non-handler, or a formatter slot that holds an object of another type, yields NULL.
  if (wvxIntlObjType(handler) != WVX_TYPE_HANDLER) return nullptr;
  WvxObject formatter = handler->w2.formatter;
  return wvxIntlObjType(formatter) == WVX_TYPE_FORMATTER ? formatter : nullptr;
}

}  // namespace

void WvxBasicHandlerFCfgChange(WvxObject handler, const char *key) {
  // Every key other than "formatterName" falls through to the basic object's configuration.
  if (PlkStringCmp(key, "formatterName") != 0) {
    WvxBasicObjectFCfgChange(handler, key);
    return;
  }
  char *name = wvxIntlGetObjProp(handler, key, nullptr);
  // An unset "formatterName" leaves the current formatter in place, as does a name that finds no
  // object.
  if (name == nullptr) return;
  WvxObject formatter = wvxIntlGetObject(name, nullptr);
  if (formatter != nullptr) wvxIntlHandlerSetFormatter(handler, formatter);
  // The lookup's reference is given back once the handler has acquired its own.
  wvxIntlReleaseObject(formatter);
  PlkMemoryFree(name);
}

void wvxIntlHandlerSetFormatter(WvxObject handler, WvxObject formatter) {
  if (wvxIntlObjType(handler) != WVX_TYPE_HANDLER) return;
  WvxObject old = handler->w2.formatter;
  // The new formatter is acquired before the old is released, so setting the same formatter again
  // never drops it to zero references in between.
  handler->w2.formatter = wvxIntlAcquireObject(formatter);
  wvxIntlReleaseObject(old);
}

WvxObject wvxIntlHandlerGetFormatter(WvxObject handler) {
  // The caller owns the acquired reference and must release it.
  return wvxIntlObjType(handler) == WVX_TYPE_HANDLER ? wvxIntlAcquireObject(handler->w2.formatter) : nullptr;
}

char *wvxIntlHandlerDoFmt(WvxObject handler, WvxEvent *event) {
  WvxObject formatter = formatterOf(handler);
  // A formatter whose class has no format operation gives NULL, the same as having no formatter.
  if (formatter == nullptr || formatter->cls->ops.formatter.fFormat == nullptr) return nullptr;
  return formatter->cls->ops.formatter.fFormat(formatter, event);
}

char *wvxIntlHandlerGetFmtHeader(WvxObject handler) {
  WvxObject formatter = formatterOf(handler);
  if (formatter == nullptr || formatter->cls->ops.formatter.fGetHeader == nullptr) return nullptr;
  return formatter->cls->ops.formatter.fGetHeader(formatter);
}

char *wvxIntlHandlerGetFmtTrailer(WvxObject handler) {
  WvxObject formatter = formatterOf(handler);
  if (formatter == nullptr || formatter->cls->ops.formatter.fGetTrailer == nullptr) return nullptr;
  return formatter->cls->ops.formatter.fGetTrailer(formatter);
}

WvxFBindMsg wvxIntlHandlerBindOp(WvxObject handler) {
  WvxObject formatter = formatterOf(handler);
  // Hands back the operation itself without calling it; NULL when there is no formatter.
  return formatter != nullptr ? formatter->cls->ops.formatter.fBindMsg : nullptr;
}
