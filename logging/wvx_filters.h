// wvx_filters.h - the filter classes (level filter, message-id filter) and the problem-data logger.
//
// A filter hands an event on to its own listeners only when its test gives 1; the problem-data
// logger stamps every event with its configured fields, the process and thread ids, and the
// event's message id before dispatching it. All of it runs under the API lock.
#ifndef WVX_FILTERS_H
#define WVX_FILTERS_H

#include "wvx_internal.h"

// Level filter "wvx_levelfilter": passes events at or above its level.
void WvxLevelFilterFCfgChange(WvxObject filter, const char *key);
unsigned char WvxLevelFilterFIsLoggable(WvxObject filter, WvxEvent *event);

// Message-id filter "wvx_msgidfilter": blocks (or passes only) ids that match its patterns, and
// lets an id through at most once per repeat time.
enum { WVX_MSGID_BLOCK = 1, WVX_MSGID_PASSTHRU = 2 };

struct WvxMsgIdFilterVars {
  int mode;
  WvxStringList *patterns;
  WvxObject formatter;               // "msgFormatter", held while the filter lives
  int64_t repeatTime;                // milliseconds; 0: no repeat suppression
  WvxStringToStringMap *lastPassed;  // message id to the time it last passed
};

void *WvxMsgIdFilterFAllocVars(void);
void WvxMsgIdFilterFFreeVars(void *vars);
void WvxMsgIdFilterFCfgChange(WvxObject filter, const char *key);
unsigned char WvxMsgIdFilterFIsLoggable(WvxObject filter, WvxEvent *event);
WvxStringList *WvxMsgIdFilterGetStringList(const char *value);
bool WvxMsgIdFilterMatchMsgId(WvxStringList *patterns, const char *id);

// Problem-data logger "wvx_pdlogger".
enum { WVX_PD_FIELDS = 7 };
extern const char *const WVX_PD_FIELD_NAMES[WVX_PD_FIELDS];  // "organization" ... "productInstance"

struct WvxPDLoggerVars {
  char *fields[WVX_PD_FIELDS];  // in the order of WVX_PD_FIELD_NAMES; NULL when unset
  WvxObject formatter;          // "sarvik.pdMsgIdFormatter", held while the logger lives
};

void *WvxPDLoggerFAllocVars(void);
void WvxPDLoggerFFreeVars(void *vars);
void WvxPDLoggerFCfgChange(WvxObject logger, const char *key);
void WvxPDLoggerFLog(WvxObject logger, WvxEvent *event);

#endif
