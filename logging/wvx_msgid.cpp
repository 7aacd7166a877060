// wvx_msgid.cpp - an event's message id: cached once per event by the problem-data logger and the
// message-id filter, read by the formatters.
#include "cx_rzlid.h"
#include "wvx_formatters.h"

char *wvxPDXMLGetMessageID(const char *text) {
  CxRZLID id;
  CxParseRZLID(&id, text);
  return id.idLength > 0 ? PlkStringDup(id.id) : nullptr;
}

void wvxPDXMLFormatterCacheMessageID(WvxObject, WvxEvent *event) {
  if (event == nullptr || event->msgId != nullptr) return;
  char *text = wvxIntlBindI18Msg(event->msg);
  char *id = wvxPDXMLGetMessageID(text);
  WvxSetEventMessageId(event, id != nullptr ? id : "");
  PlkMemoryFree(id);
  PlkMemoryFree(text);
}

char *wvxEventMessageId(WvxEvent *event, const char *boundText) {
  if (event == nullptr) return nullptr;
  if (event->msgId != nullptr) return PlkStringDup(event->msgId);
  return wvxPDXMLGetMessageID(boundText);
}
