/*
 * qen_time.cpp - time formatting and parsing in a code set.
 *
 * The system library formats and parses in the code set of its locale (the OS-locale code set); a
 * format or text in another code set goes through UCS-2 into that code set and the result back.
 */
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "qen_int.h"

using namespace qen;

namespace {

struct FreeDeleter {
  void operator()(void *p) const { free(p); }
};
template <class T>
using Buf = std::unique_ptr<T[], FreeDeleter>;

template <class T>
Buf<T> alloc(size_t n) {
  return Buf<T>(static_cast<T *>(malloc(n * sizeof(T))));
}

// Converts a NUL-terminated text from one code set to another through UCS-2 into a new buffer of
// `size` bytes.
Buf<char> recode(qen_cs_t *from, qen_cs_t *to, const char *text, size_t size) {
  size_t len = strlen(text);
  Buf<qen_wchar_t> units = alloc<qen_wchar_t>(len + 1);
  Buf<char> out = alloc<char>(size);
  if (!units || !out || size > 0x7FFFFFFF) return nullptr;
  qen_to_ucs2(from, text, -1, units.get(), static_cast<int>(len + 1));
  qen_from_ucs2(to, units.get(), -1, out.get(), static_cast<int>(size));
  return out;
}

}  // namespace

size_t qen_strftime(qen_cs_t *cs, char *out, size_t size, const char *fmt, const struct tm *tm) {
  cs = resolve(cs);
  if (!fmt || !out || size == 0 || size > 0x7FFFFFFF / 4) return 0;
  qen_cs_t *os = oslocale_cs();
  if (cs == os) return strftime(out, size, fmt, tm);
  Buf<char> osfmt = recode(cs, os, fmt, 4 * strlen(fmt) + 4);
  Buf<char> formatted = alloc<char>(4 * size);
  if (!osfmt || !formatted) return 0;
  if (strftime(formatted.get(), 4 * size, osfmt.get(), tm) == 0) return 0;
  size_t len = strlen(formatted.get());
  Buf<qen_wchar_t> units = alloc<qen_wchar_t>(len + 1);
  if (!units) return 0;
  qen_to_ucs2(os, formatted.get(), -1, units.get(), static_cast<int>(len + 1));
  int written = qen_from_ucs2(cs, units.get(), -1, out, static_cast<int>(size));
  return written > 0 ? static_cast<size_t>(written - 1) : 0;
}

char *qen_strptime(qen_cs_t *cs, const char *text, const char *fmt, struct tm *tm) {
  if (!fmt || !text) return nullptr;
  cs = resolve(cs);
  qen_cs_t *os = oslocale_cs();
  if (cs == os) return strptime(text, fmt, tm);
  Buf<char> ostext = recode(cs, os, text, 4 * strlen(text) + 4);
  Buf<char> osfmt = recode(cs, os, fmt, 4 * strlen(fmt) + 4);
  if (!ostext || !osfmt) return nullptr;
  char *end = strptime(ostext.get(), osfmt.get(), tm);
  if (!end) return nullptr;
  // The parsed part, converted back, gives the position in the caller's text.
  *end = '\0';
  Buf<char> back = recode(os, cs, ostext.get(), 4 * strlen(ostext.get()) + 4);
  if (!back) return nullptr;
  size_t used = strlen(back.get());
  size_t len = strlen(text);
  return const_cast<char *>(text) + (used < len ? used : len);
}
