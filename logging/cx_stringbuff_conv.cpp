// cx_stringbuff_conv.cpp - code-set conversions of the string buffer through the
// internationalisation library: wide (UCS-2) text appended in a code set, and the whole content
// converted to or from UTF-8. A failing conversion leaves the content as it was.
#include <limits.h>

#include "cm_utils.h"
#include "qen_conv.h"

namespace {

// Replaces the content by `convert`'s output, given room for `factor` bytes per byte.
template <class Convert>
bool replaceContent(CxStringBuff *sb, size_t factor, Convert convert) {
  if (sb == nullptr) return false;
  if (sb->len == 0) return true;
  if (sb->len > (static_cast<size_t>(INT_MAX) - 1) / factor) return false;
  size_t room = sb->len * factor + 1;
  char *out = static_cast<char *>(PlkMemoryMalloc(room));
  if (out == nullptr) return false;
  int n = convert(sb->str, static_cast<int>(sb->len), out, static_cast<int>(room - 1));
  if (n < 0) {
    PlkMemoryFree(out);
    return false;
  }
  out[n] = '\0';
  PlkMemoryFree(sb->str);
  sb->str = out;
  sb->len = static_cast<size_t>(n);
  sb->cap = room;
  return true;
}

}  // namespace

bool CxStringBuffAppendWStrN(CxStringBuff *sb, qen_cs_t *cs, const uint16_t *text, long n) {
  if (sb == nullptr || text == nullptr) return false;
  size_t appended = 0;
  for (; *text != 0; ++text) {
    char bytes[4];
    int k = qen_wctomb(cs, bytes, *text);
    if (k < 0) return false;
    if (n >= 0 && appended + static_cast<size_t>(k) > static_cast<size_t>(n)) break;
    if (!CxStringBuffAppendStrN(sb, bytes, k)) return false;
    appended += static_cast<size_t>(k);
  }
  return true;
}

bool CxStringBuffChangeToUTF8(qen_cs_t *cs, CxStringBuff *sb) {
  return replaceContent(sb, 3, [cs](const char *in, int len, char *out, int size) {
    return qen_to_utf8(cs, in, len, out, size);
  });
}

bool CxStringBuffChangeFromUTF8(qen_cs_t *cs, CxStringBuff *sb) {
  return replaceContent(sb, 2, [cs](const char *in, int len, char *out, int size) {
    return qen_from_utf8(cs, in, len, out, size);
  });
}
