/*
 * qen_alloc.cpp - conversion helpers that allocate their output, and the substitution count.
 *
 * Buffers are sized from the input length by the worst growth of the direction (twice towards a code
 * set, three times towards UTF-8); the slot helpers reuse a caller's buffer slot, which is how the
 * message catalogues keep one scratch buffer per message.
 */
#include <stdlib.h>
#include <string.h>

#include "qen_int.h"

using namespace qen;

unsigned qen_check_subs(qen_cs_t *cs) {
  cs = resolve(cs);
  unsigned n = cs->substitutions;
  cs->substitutions = 0;
  return n;
}

int qen_free(void *buf) {
  free(buf);
  return 0;
}

namespace {

// Allocates `factor` times the length plus one byte (zeroed, so a given length still ends in a NUL)
// and converts into it with `conv`. A NULL text is empty whatever its length says.
template <class Conv>
char *convert_alloc(qen_cs_t *cs, const char *text, int len, int *written, size_t factor, Conv conv) {
  const char *in = text ? text : "";
  if (!text && len > 0) len = 0;
  size_t n = len < 0 ? strlen(in) : static_cast<size_t>(len);
  size_t size = factor * n + 1;
  if (size > 0x7FFFFFFF) return nullptr;
  char *buf = static_cast<char *>(calloc(size, 1));
  if (!buf) return nullptr;
  int w = conv(cs, in, len < 0 ? -1 : len, buf, static_cast<int>(size));
  if (written) *written = w;
  return buf;
}

char *slot_buffer(char **slot, size_t size) {
  if (slot && *slot) return *slot;
  char *buf = static_cast<char *>(malloc(size));
  if (buf && slot) *slot = buf;
  return buf;
}

}  // namespace

char *qen_fromu_alloc(qen_cs_t *cs, const char *utf8, int len, int *written) {
  return convert_alloc(cs, utf8, len, written, 2, qen_from_utf8);
}

char *qen_tou_alloc(qen_cs_t *cs, const char *text, int len, int *written) {
  return convert_alloc(cs, text, len, written, 3, qen_to_utf8);
}

char *qen_u2s(qen_cs_t *cs, const char *utf8, char **slot) {
  const char *in = utf8 ? utf8 : "";
  size_t size = 2 * strlen(in) + 1;
  char *buf = slot_buffer(slot, size);
  if (buf) qen_from_utf8(cs, in, -1, buf, static_cast<int>(size));
  return buf;
}

char *qen_s2u(qen_cs_t *cs, const char *text, char **slot) {
  const char *in = text ? text : "";
  size_t size = 3 * strlen(in) + 1;
  char *buf = slot_buffer(slot, size);
  if (buf) qen_to_utf8(cs, in, -1, buf, static_cast<int>(size));
  return buf;
}

char *qen_strconv(qen_cs_t *from, qen_cs_t *to, const char *text, char **slot) {
  const char *in = text ? text : "";
  size_t len = strlen(in);
  // Every input byte gives at most one UCS-2 unit (a pair needs four bytes), plus the 0 unit.
  qen_wchar_t *units = static_cast<qen_wchar_t *>(malloc((len + 1) * sizeof(qen_wchar_t)));
  if (!units) return nullptr;
  size_t size = 4 * len + 1;
  char *buf = slot_buffer(slot, size);
  if (buf) {
    qen_to_ucs2(from, in, -1, units, static_cast<int>(len + 1));
    qen_from_ucs2(to, units, -1, buf, static_cast<int>(size));
  }
  free(units);
  return buf;
}
