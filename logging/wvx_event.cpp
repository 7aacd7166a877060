// wvx_event.cpp - events: one logging call on its way through the toolkit's objects. An event is
// built from the call's level, texts and typed parameter list, read once and in order; handlers,
// filters and formatters read it only through the calls here. Events live for one call under
// the API lock.
#include "wvx_event.h"
#include "wvx_msg.h"

namespace {

bool isLevelMarker(int m) {
  switch (m) {
    case WVX_LEVEL_DEBUG_MAX: case WVX_LEVEL_DEBUG_MID: case WVX_LEVEL_DEBUG_MIN: case WVX_LEVEL_INFO:
    case WVX_LEVEL_WARN: case WVX_LEVEL_ERROR: case WVX_LEVEL_FATAL: case WVX_LEVEL_OFF: case WVX_LEVEL_NONE:
      return true;
    default:
      return false;
  }
}

bool isTypeMarker(int m) { return m >= WVX_BOOL && m <= WVX_STRING; }

// Takes the value of a type marker from the list, as passed with the default promotions: bool
// and char as int (the low byte counts), long as long (all 64 bits), float as double (keeping
// single precision), string as a pointer (copied by whoever stores it).
WvxParm readValue(int marker, va_list *args) {
  WvxParm p{static_cast<WvxParmType>(marker), {}};
  switch (marker) {
    case WVX_BOOL: p.v.b = static_cast<unsigned char>(va_arg(*args, int)); break;
    case WVX_CHAR: p.v.c = static_cast<char>(va_arg(*args, int)); break;
    case WVX_INT: p.v.i = va_arg(*args, int); break;
    case WVX_LONG: p.v.l = va_arg(*args, long); break;
    case WVX_FLOAT: p.v.f = static_cast<float>(va_arg(*args, double)); break;
    case WVX_DOUBLE: p.v.d = va_arg(*args, double); break;
    default: p.v.s = va_arg(*args, char *); break;
  }
  return p;
}

WvxStringToStringMap *propsOf(WvxEvent *event) {
  if (event->props == nullptr) event->props = wvxIntlAllocStringToStringMap();
  return event->props;
}

// Stores a typed value as the named event property, in its text form.
void setTypedProp(WvxEvent *event, const char *name, const WvxParm &p) {
  switch (p.type) {
    case WVX_BOOL: WvxSetEventPropBool(event, name, p.v.b); break;
    case WVX_CHAR: WvxSetMapPropChar(propsOf(event), name, p.v.c); break;
    case WVX_INT: WvxSetEventPropInt(event, name, p.v.i); break;
    case WVX_LONG: WvxSetEventPropLong(event, name, p.v.l); break;
    case WVX_FLOAT: WvxSetEventPropFloat(event, name, p.v.f); break;
    case WVX_DOUBLE: WvxSetEventPropDouble(event, name, p.v.d); break;
    default: WvxSetEventProp(event, name, p.v.s); break;
  }
}

// Reads the typed list into the event: parameters, named properties and level changes.
void readTypedList(WvxEvent *event, va_list *args) {
  for (int items = 0; items < WVX_MAX_PARM_ITEMS; ++items) {
    int marker = va_arg(*args, int);
    if (marker == WVX_END) return;
    if (marker == WVX_PROPERTY) {
      const char *name = va_arg(*args, const char *);
      marker = va_arg(*args, int);
      if (marker == WVX_END) return;
      if (isTypeMarker(marker)) {
        WvxParm p = readValue(marker, args);
        if (name != nullptr) setTypedProp(event, name, p);
        continue;
      }
    } else if (isTypeMarker(marker)) {
      WvxParm p = readValue(marker, args);
      WvxParmList *list = wvxGetI18MsgParmList(event->msg);
      if (list != nullptr) wvxIntlParmListAppend(list, &p);  // a parameter that cannot be kept is dropped
      continue;
    }
    if (isLevelMarker(marker)) {
      event->level = marker;
      continue;
    }
    wvxIntlLogVA(WVX_LEVEL_ERROR, WVX_MSG_PARMS_NO_MARKER, wvxmsg[WVX_MSG_PARMS_NO_MARKER], WVX_END);
    return;
  }
  // The marker after the last item allowed is not read.
  wvxIntlLogVA(WVX_LEVEL_ERROR, WVX_MSG_PARMS_NOT_ENDED, wvxmsg[WVX_MSG_PARMS_NOT_ENDED], WVX_END);
}

}  // namespace

WvxEvent *WvxVaAllocEvent(int level, const char *catalogue, int set, int key, const char *text, va_list args) {
  auto *event = static_cast<WvxEvent *>(PlkMemoryCalloc(1, sizeof(WvxEvent)));
  if (event == nullptr) return nullptr;
  event->time = CxSystemGetTimestamp();
  event->level = level;
  event->isMessage = catalogue != nullptr;
  if ((event->msg = wvxIntlAllocI18Msg(catalogue, set, key, text)) == nullptr) {
    PlkMemoryFree(event);
    return nullptr;
  }
  va_list ap;
  va_copy(ap, args);
  readTypedList(event, &ap);
  va_end(ap);
  return event;
}

void WvxFreeEvent(WvxEvent *event) {
  if (event == nullptr) return;
  wvxIntlFreeI18Msg(event->msg);
  wvxIntlFreeStringToStringMap(event->props);
  PlkMemoryFree(event->msgId);
  PlkMemoryFree(event);
}

int64_t WvxGetEventTime(const WvxEvent *event) { return event == nullptr ? 0 : event->time; }
int WvxGetEventLevel(const WvxEvent *event) { return event == nullptr ? WVX_LEVEL_NONE : event->level; }

void WvxSetEventIsMessage(WvxEvent *event, bool isMessage) {
  if (event != nullptr) event->isMessage = isMessage;
}
bool WvxGetEventIsMessage(const WvxEvent *event) { return event != nullptr && event->isMessage; }

void wvxSetEventLocale(WvxEvent *event, const char *locale) {
  if (event != nullptr) event->locale = locale;
}
const char *wvxGetEventLocale(const WvxEvent *event) { return event == nullptr ? nullptr : event->locale; }

bool WvxSetEventProp(WvxEvent *event, const char *key, const char *value) {
  return event != nullptr && WvxSetMapProp(propsOf(event), key, value);
}
bool WvxSetEventPropBool(WvxEvent *event, const char *key, unsigned char value) {
  return event != nullptr && WvxSetMapPropBool(propsOf(event), key, value);
}
bool WvxSetEventPropInt(WvxEvent *event, const char *key, int value) {
  return event != nullptr && WvxSetMapPropInt(propsOf(event), key, value);
}
bool WvxSetEventPropLong(WvxEvent *event, const char *key, int64_t value) {
  return event != nullptr && WvxSetMapPropLong(propsOf(event), key, value);
}
bool WvxSetEventPropFloat(WvxEvent *event, const char *key, float value) {
  return event != nullptr && WvxSetMapPropFloat(propsOf(event), key, value);
}
bool WvxSetEventPropDouble(WvxEvent *event, const char *key, double value) {
  return event != nullptr && WvxSetMapPropDouble(propsOf(event), key, value);
}

char *WvxGetEventProp(const WvxEvent *event, const char *key, bool *found) {
  return WvxGetMapProp(event == nullptr ? nullptr : event->props, key, found);
}
unsigned char WvxGetEventPropBool(const WvxEvent *event, const char *key, bool *found) {
  return WvxGetMapPropBool(event == nullptr ? nullptr : event->props, key, found);
}
int WvxGetEventPropInt(const WvxEvent *event, const char *key, bool *found) {
  return WvxGetMapPropInt(event == nullptr ? nullptr : event->props, key, found);
}
int64_t WvxGetEventPropLong(const WvxEvent *event, const char *key, bool *found) {
  return WvxGetMapPropLong(event == nullptr ? nullptr : event->props, key, found);
}
float WvxGetEventPropFloat(const WvxEvent *event, const char *key, bool *found) {
  return WvxGetMapPropFloat(event == nullptr ? nullptr : event->props, key, found);
}
double WvxGetEventPropDouble(const WvxEvent *event, const char *key, bool *found) {
  return WvxGetMapPropDouble(event == nullptr ? nullptr : event->props, key, found);
}

void WvxSetEventMessageId(WvxEvent *event, const char *id) {
  if (event == nullptr) return;
  char *copy = PlkStringDup(id);
  if (id != nullptr && copy == nullptr) return;  // keep the old id rather than lose both
  PlkMemoryFree(event->msgId);
  event->msgId = copy;
}

char *WvxGetEventMessageId(const WvxEvent *event) { return event == nullptr ? nullptr : PlkStringDup(event->msgId); }

char *WvxBindEventMsg(WvxEvent *event, WvxFBindMsg bind) {
  if (event == nullptr || bind == nullptr) return nullptr;
  if (event->locale != nullptr) wvxSetI18MsgLocale(event->msg, event->locale);
  return bind(event->msg);
}
