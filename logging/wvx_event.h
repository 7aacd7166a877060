// wvx_event.h - layout of events, message objects and parameters, and their internal operations.
//
// A logging call becomes an event (level, time, message object, properties); the message object
// carries the typed parameters that binding formats. Events live for one call under the API
// lock; message objects and parameter lists belong to their event or class record.
#ifndef WVX_EVENT_H
#define WVX_EVENT_H

#include "cmlog.h"
#include "wvx_containers.h"

// One typed value. A long carries all 64 bits.
struct WvxParm {
  WvxParmType type;  // WVX_BOOL ... WVX_STRING
  union {
    unsigned char b;
    char c;
    int32_t i;
    int64_t l;
    float f;
    double d;
    char *s;  // owned copy, NULL allowed
  } v;
};

struct WvxI18Msg {
  char *catalogue;       // NULL: no catalogue
  int set;
  int key;
  char *text;            // default text, also the format when the catalogue has none
  WvxParmList *parms;    // created on the first parameter
  const char *locale;    // borrowed: the event's locale before binding
};

struct WvxEvent {
  bool isMessage;
  int64_t time;                  // milliseconds since the epoch
  int level;
  WvxI18Msg *msg;                // owned
  char *msgId;                   // cached by formatters, NULL at creation
  const char *locale;            // borrowed, set by the formatter that formats the event
  WvxStringToStringMap *props;   // created on first use
};

// Reads an int as a "%d" scan does, refusing numbers out of range; false when there is none.
bool wvxScanInt(const char *text, int *value);
// The same for a 64-bit integer ("%lld").
bool wvxScanLong(const char *text, int64_t *value);

// The typed readings of property texts: "true"/"false" in any case, and floating values as the
// "%f" scan reads them. False when the text holds no such value.
bool wvxTextToBool(const char *text, unsigned char *value);
bool wvxTextToFloat(const char *text, float *value);
bool wvxTextToDouble(const char *text, double *value);

void wvxSetEventLocale(WvxEvent *event, const char *locale);
const char *wvxGetEventLocale(const WvxEvent *event);

// Text of a parameter through the printf engine, with the type's default format for NULL
// ("%c" bool and char, "%lld" long, "%d" int, "%f" float and double, "%s" string).
char *wvxParmToUTF8Str(const char *format, const WvxParm *parm);
char *wvxParmToLocalStr(const char *format, const WvxParm *parm);
// Kept for the parameter interface's completeness: prints nothing and answers 0.
int wvxPrintfParm(void);

// Message objects without lock.
WvxI18Msg *wvxIntlAllocI18Msg(const char *catalogue, int set, int key, const char *text);
WvxI18Msg *wvxIntlCopyI18Msg(const WvxI18Msg *msg);
void wvxIntlFreeI18Msg(WvxI18Msg *msg);
void wvxSetI18MsgLocale(WvxI18Msg *msg, const char *locale);
WvxParmList *wvxGetI18MsgParmList(WvxI18Msg *msg);
bool wvxIntlAddI18MsgParmString(WvxI18Msg *msg, const char *value);
bool wvxIntlAddI18MsgParmInt(WvxI18Msg *msg, int value);
bool wvxIntlAddI18MsgParmLong(WvxI18Msg *msg, int64_t value);
bool wvxIntlAddI18MsgParmChar(WvxI18Msg *msg, char value);
bool wvxIntlAddI18MsgParmBool(WvxI18Msg *msg, unsigned char value);
bool wvxIntlAddI18MsgParmFloat(WvxI18Msg *msg, float value);
bool wvxIntlAddI18MsgParmDouble(WvxI18Msg *msg, double value);

#endif
