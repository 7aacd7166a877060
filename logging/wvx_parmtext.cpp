// wvx_parmtext.cpp - the text of one parameter through the toolkit's printf engine, with a given
// format or the default format of its type.
#include "wvx_event.h"

namespace {

const char *defaultFormat(WvxParmType type) {
  switch (type) {
    case WVX_BOOL: case WVX_CHAR: return "%c";  // the byte as a character
    case WVX_INT: return "%d";
    case WVX_LONG: return "%lld";
    case WVX_FLOAT: case WVX_DOUBLE: return "%f";
    case WVX_STRING: return "%s";
    default: return nullptr;
  }
}

}  // namespace

char *wvxParmToUTF8Str(const char *format, const WvxParm *parm) {
  if (parm == nullptr || defaultFormat(parm->type) == nullptr) return nullptr;
  WvxParmList *list = wvxIntlAllocParmList();
  char *text = nullptr;
  if (wvxIntlParmListAppend(list, parm)) text = WvxAprintf(format != nullptr ? format : defaultFormat(parm->type), list);
  wvxIntlFreeParmList(list);
  return text;
}

// Parameter texts are built as UTF-8 whatever the code set; the local form is the same text.
char *wvxParmToLocalStr(const char *format, const WvxParm *parm) { return wvxParmToUTF8Str(format, parm); }
int wvxPrintfParm(void) { return 0; }
