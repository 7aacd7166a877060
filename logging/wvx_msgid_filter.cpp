// wvx_msgid_filter.cpp - the message-id filter: BLOCK drops the ids that match one of its
// wildcard patterns, PASSTHRU passes only those; with a repeat time, an id passes at most once per
// repeat time, measured from its last passing event.
#include <strings.h>

#include <cinttypes>
#include <cstdio>

#include "wvx_filters.h"
#include "wvx_formatters.h"

namespace {

// Split on the separators below into two patterns; under the default BLOCK mode an id matching
// either is dropped.
const char kDefaultPatterns[] = "*W *I";
const char kPatternSeparators[] = " \t\r\n";

WvxMsgIdFilterVars *varsOf(WvxObject filter) {
  return wvxIntlObjType(filter) == WVX_TYPE_FILTER ? static_cast<WvxMsgIdFilterVars *>(filter->vars) : nullptr;
}

// Mode names match in any case; NULL or any other text reports message 76 with the filter's name
// and the value, then falls back to BLOCK.
void setMode(WvxObject filter, WvxMsgIdFilterVars *v, const char *value) {
  if (value != nullptr && strcasecmp(value, "BLOCK") == 0) {
    v->mode = WVX_MSGID_BLOCK;
  } else if (value != nullptr && strcasecmp(value, "PASSTHRU") == 0) {
    v->mode = WVX_MSGID_PASSTHRU;
  } else {
    wvxMessage(WVX_LEVEL_WARN, WVX_MSG_FILTER_MODE, WVX_STRING, filter->name, WVX_STRING, value, WVX_END);
    v->mode = WVX_MSGID_BLOCK;
  }
}

// Whether the id may pass again now, recording the time when it does.
bool outsideRepeatWindow(WvxMsgIdFilterVars *v, const char *id, int64_t now) {
  // Last passing times are kept per id as decimal text in lastPassed; 24 bytes hold any int64_t
  // with its sign and terminator.
  bool found = false;
  int64_t last = WvxGetMapPropLong(v->lastPassed, id, &found);
  int64_t windowEnd;
  // A window whose end lies beyond the largest time never ends.
  if (found && (__builtin_add_overflow(last, v->repeatTime, &windowEnd) || now < windowEnd)) return false;
  char text[24];
  std::snprintf(text, sizeof text, "%" PRId64, now);
  wvxIntlStringToStringMapPut(v->lastPassed, id, text);
  return true;
}

}  // namespace

WvxStringList *WvxMsgIdFilterGetStringList(const char *value) {
  // Each token becomes one pattern; tokenizing stops if the list could not be allocated, and NULL
  // is returned then.
  WvxStringList *list = wvxIntlAllocStringList();
  for (WvxStrTokIter it = WvxStrTokIterator(value, kPatternSeparators); list != nullptr && WvxStrTokIterHasNext(&it);
       it = WvxStrTokIterNext(it)) {
    char *pattern = WvxStrTokIterGet(&it);
    wvxIntlStringListAppend(list, pattern);
    PlkMemoryFree(pattern);
  }
  return list;
}

bool WvxMsgIdFilterMatchMsgId(WvxStringList *patterns, const char *id) {
  // The first matching pattern decides; an empty or NULL list matches nothing.
  for (WvxIterator it = wvxIntlStringListIterator(patterns); it != nullptr; it = wvxIntlStringListIterNext(it))
    if (WvxPatternMatch(static_cast<const char *>(it->elem), id)) return true;
  return false;
}

void *WvxMsgIdFilterFAllocVars(void) {
  // Calloc leaves repeatTime at 0, which turns the repeat window off until msgIdRepeatTime is set.
  auto *v = static_cast<WvxMsgIdFilterVars *>(PlkMemoryCalloc(1, sizeof(WvxMsgIdFilterVars)));
  if (v == nullptr) return nullptr;
  v->mode = WVX_MSGID_BLOCK;
  v->patterns = WvxMsgIdFilterGetStringList(kDefaultPatterns);
  v->formatter = wvxIntlGetObject("msgFormatter", "wvx_xmlformatter");
  v->lastPassed = wvxIntlAllocStringToStringMap();
  return v;
}

void WvxMsgIdFilterFFreeVars(void *vars) {
  auto *v = static_cast<WvxMsgIdFilterVars *>(vars);
  if (v == nullptr) return;
  wvxIntlFreeStringList(v->patterns);
  wvxIntlReleaseObject(v->formatter);
  wvxIntlFreeStringToStringMap(v->lastPassed);
  PlkMemoryFree(v);
}

void WvxMsgIdFilterFCfgChange(WvxObject filter, const char *key) {
  WvxMsgIdFilterVars *v = varsOf(filter);
  if (v == nullptr || key == nullptr) return;
  if (PlkStringCmp(key, "mode") == 0) {
    char *value = wvxIntlGetObjProp(filter, key, nullptr);
    setMode(filter, v, value);
    PlkMemoryFree(value);
  } else if (PlkStringCmp(key, "msgIds") == 0) {
    // A new msgIds value replaces the whole pattern list; it does not add to it.
    char *value = wvxIntlGetObjProp(filter, key, nullptr);
    wvxIntlFreeStringList(v->patterns);
    v->patterns = WvxMsgIdFilterGetStringList(value);
    PlkMemoryFree(value);
  } else if (PlkStringCmp(key, "msgIdRepeatTime") == 0) {
    bool found = false;
    // A missing key leaves the previous repeat time in place.
    int64_t repeat = WvxGetMapPropLong(filter->props, key, &found);
    if (found) v->repeatTime = repeat;
  } else {
    WvxBasicObjectFCfgChange(filter, key);
  }
}

unsigned char WvxMsgIdFilterFIsLoggable(WvxObject filter, WvxEvent *event) {
  WvxMsgIdFilterVars *v = varsOf(filter);
  if (v == nullptr || event == nullptr) return 0;
  // Binding happens once per event: the id, or "" when the text has none, is cached on the event,
  // so later filters reuse it.
  if (event->msgId == nullptr) wvxPDXMLFormatterCacheMessageID(v->formatter, event);
  const char *id = event->msgId != nullptr ? event->msgId : "";
  bool matched = WvxMsgIdFilterMatchMsgId(v->patterns, id);
  // BLOCK inverts the match and PASSTHRU keeps it, so an empty id passes BLOCK unless some pattern
  // matches "".
  bool pass = v->mode == WVX_MSGID_PASSTHRU ? matched : !matched;
  // Only passing events with a non-empty id are limited, and only they update the id's last
  // passing time.
  if (pass && *id != '\0' && v->repeatTime > 0) pass = outsideRepeatWindow(v, id, WvxGetEventTime(event));
  return pass ? 1 : 0;
}
