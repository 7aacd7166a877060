// wvx_formatters.h - the formatter classes: the basic line, the XML record and the trace line, the
// date text they share, and the caching of an event's message id.
//
// A formatter turns one event into the text a handler writes; it returns a new UTF-8 string owned
// by the caller, or NULL for nothing. Formatters run inside handler operations, under the API lock.
#ifndef WVX_FORMATTERS_H
#define WVX_FORMATTERS_H

#include "wvx_internal.h"

// ---------------------------------------------------------------------------------------------
// Basic formatter "wvx_basicformatter": date, separator, the problem-data fields, the message.
char *WvxBasicFormatterFFormat(WvxObject formatter, WvxEvent *event);
char *WvxBasicFormatterFGetHeader(WvxObject formatter);   // always NULL
char *WvxBasicFormatterFGetTrailer(WvxObject formatter);  // always NULL
void WvxBasicFormatterFCfgChange(WvxObject formatter, const char *key);
// The date text of a time in milliseconds: the formatter's "dateTimeFormat" when set, else
// "YYYY-MM-DD HH:MM:SS.mmm+hh:mm" in local time. A new string, NULL when it cannot be made.
char *WvxBasicFormatterFormatDate(WvxObject formatter, int64_t millis);

// ---------------------------------------------------------------------------------------------
// XML formatter "wvx_xmlformatter": one Message or Trace record per event.
struct WvxPDXMLFormatterVars {
  unsigned char firstRecord;  // write the single elements ahead of the next record
  unsigned char singleComponent;
  unsigned char singleProduct;
  unsigned char singleProductId;
  unsigned char singleServer;
  unsigned char forceAsMessage;
  unsigned char forceAsTrace;
};

void *WvxPDXMLFormatterFAllocVars(void);
void WvxPDXMLFormatterFFreeVars(void *vars);
void WvxPDXMLFormatterFCfgChange(WvxObject formatter, const char *key);
char *WvxPDXMLFormatterFFormat(WvxObject formatter, WvxEvent *event);
char *WvxPDXMLFormatterFGetHeader(WvxObject formatter);   // sets the first-record flag; NULL
char *WvxPDXMLFormatterFGetTrailer(WvxObject formatter);  // NULL

// ---------------------------------------------------------------------------------------------
// Trace formatter "wvx_kiftraceformatter": one line in fixed columns after the byte 0x1E.
char *WvxKifTraceFormatterFFormat(WvxObject formatter, WvxEvent *event);

// ---------------------------------------------------------------------------------------------
// Message ids.

// Gives the event a cached message id when it has none: the id at the start of its bound text,
// or the empty string. The formatter argument is not used.
void wvxPDXMLFormatterCacheMessageID(WvxObject formatter, WvxEvent *event);
// A copy of the id at the start of a text, or NULL.
char *wvxPDXMLGetMessageID(const char *text);
// The event's message id: its cached id when it has one, else the id at the start of the bound
// text; a new string or NULL.
char *wvxEventMessageId(WvxEvent *event, const char *boundText);

// The level's name in records: MAX, MID, MIN, INFO, WARN, ERROR or OTHER.
const char *wvxLevelName(int level);

// ---------------------------------------------------------------------------------------------
// Text building for the formatters: appends to a string buffer that is freed unless taken. A
// piece that the buffer cannot take for lack of memory is left out; the rest is still built.
class WvxText {
 public:
  WvxText() = default;
  WvxText(const WvxText &) = delete;
  WvxText &operator=(const WvxText &) = delete;
  ~WvxText() { CxStringBuffDiscard(&sb_); }

  WvxText &add(const char *text) {
    if (text != nullptr) CxStringBuffAppendStr(&sb_, text);
    return *this;
  }
  WvxText &add(char c) {
    CxStringBuffAppendChar(&sb_, c);
    return *this;
  }
  // Integers as the string buffer writes them (the value 0 gives no digit).
  WvxText &addInt(int32_t value) {
    CxStringBuffAppendInt32(&sb_, value);
    return *this;
  }
  WvxText &addInt64(int64_t value) {
    CxStringBuffAppendInt64(&sb_, value);
    return *this;
  }
  WvxText &addUInt64(uint64_t value) {
    CxStringBuffAppendUInt64(&sb_, value);
    return *this;
  }
  // Text for an XML attribute value or element content: &, <, > and " escaped.
  WvxText &addEscaped(const char *text);
  // Text inside a CDATA section: every "]]>" split across two sections.
  WvxText &addCData(const char *text);
  char *take() { return CxStringBuffTakeStr(&sb_); }

 private:
  CxStringBuff sb_ = CX_STRINGBUFF_INIT;
};

// An event property as a new string, or NULL when the event does not have it.
char *wvxEventProp(const WvxEvent *event, const char *key);

#endif
