// wvx_i18_ebcdic.cpp - the toolkit's helpers for the EBCDIC code sets 1047 and 37.
//
// The toolkit keeps a handle slot for each of the two code sets; nothing in the toolkit opens
// them, so the getters answer NULL unless a handle was put there, and the closing of the
// toolkit frees whatever is there. The string helpers convert through a string buffer with
// whatever handle the slot holds.
#include "cm_utils.h"
#include "qen_cs.h"
#include "wvx_msg.h"

namespace {

qen_cs_t *g_cs1047 = nullptr;
qen_cs_t *g_cs37 = nullptr;

// A new copy of `text` converted from UTF-8 (toUtf8 false) or into UTF-8 (toUtf8 true) with
// `cs`; NULL for a NULL text or a failed conversion.
char *convertCopy(qen_cs_t *cs, const char *text, bool toUtf8) {
  if (text == nullptr) return nullptr;
  CxStringBuff sb = CX_STRINGBUFF_INIT;
  bool ok = CxStringBuffAppendStr(&sb, text) &&
            (toUtf8 ? CxStringBuffChangeToUTF8(cs, &sb) : CxStringBuffChangeFromUTF8(cs, &sb));
  char *copy = ok ? CxStringBuffTakeStr(&sb) : nullptr;
  CxStringBuffDiscard(&sb);
  return copy;
}

}  // namespace

qen_cs_t *wvxI18GetCs1047(void) { return g_cs1047; }
qen_cs_t *wvxI18GetCs37(void) { return g_cs37; }

char *wvxI18StrUTF8To1047(const char *text) { return convertCopy(wvxI18GetCs1047(), text, false); }
char *wvxI18StrUTF8To37(const char *text) { return convertCopy(wvxI18GetCs37(), text, false); }
char *wvxI18Str1047ToUTF8(const char *text) { return convertCopy(wvxI18GetCs1047(), text, true); }
char *wvxI18Str37ToUTF8(const char *text) { return convertCopy(wvxI18GetCs37(), text, true); }

void wvxI18FreeEbcdicHandles(void) {
  qen_cs_free(g_cs1047);
  qen_cs_free(g_cs37);
  g_cs1047 = nullptr;
  g_cs37 = nullptr;
}
