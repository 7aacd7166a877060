/*
 * qen_mbchar.cpp - character-at-a-time conversion and multibyte string functions.
 *
 * These work one character at a time with the decoders of qen_codec.h and the resumable converters;
 * the to-UTF-8 and from-UTF-8 shift states of the handle carry over between calls as in the system
 * library's functions of the same names.
 */
#include <string.h>

#include "qen_codec.h"

using namespace qen;

namespace {

// Decodes one character, skipping shift bytes; the bytes consumed, or 0 when the input ends first.
size_t next_char(qen_cs_t *cs, const uint8_t *p, size_t n, uint32_t &code) {
  size_t total = 0;
  while (total < n) {
    size_t used = decode_one(cs, p + total, n - total, code);
    if (!used) return 0;
    total += used;
    if (code != kNone) return total;
  }
  return 0;
}

// One character into a code point (substitution "?" counted); -1 when none results.
int to_code(qen_cs_t *cs, const char *s, size_t n, uint32_t &code) {
  if (n == 0) return -1;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(s);
  if (is_ascii_based(conv_type(cs)) && p[0] < 0x80) {
    code = p[0];
    return code ? 1 : 0;
  }
  uint8_t state = cs->to_utf8_state;
  size_t used = next_char(cs, p, n, code);
  if (!used) {
    cs->to_utf8_state = state;
    return -1;
  }
  if (code == kBad || code == kUnmapped) {
    code = kAsciiSubst;
    cs->substitutions++;
  }
  return code ? static_cast<int>(used) : 0;
}

int reset_to(qen_cs_t *cs) {
  cs->to_utf8_state = 0;
  return conv_type(cs) == QEN_CS_EBCDIC_DBCS ? 1 : 0;
}

// Converts `in` through `step` (a resumable converter) into `out`, or only counts when `out` is
// NULL; result the units produced, or -1 when the input ends inside a character.
template <class InT, class OutT, class Step>
long convert_or_count(qen_cs_t *cs, const InT *in, size_t inlen, OutT *out, size_t room, Step step) {
  const InT *p = in;
  size_t n = inlen;
  if (out) {
    OutT *o = out;
    if (step(cs, &p, &n, &o, &room) == QEN_CONV_PARTIAL) return -1;
    return o - out;
  }
  long total = 0;
  for (;;) {
    OutT scratch[64];
    OutT *o = scratch;
    size_t left = 64;
    int rc = step(cs, &p, &n, &o, &left);
    total += o - scratch;
    if (rc == QEN_CONV_PARTIAL) return -1;
    if (rc == QEN_CONV_DONE) return total;
  }
}

}  // namespace

int qen_wctomb(qen_cs_t *cs, char *out, qen_wchar_t wc) {
  cs = resolve(cs);
  if (!out) {
    cs->from_utf8_state = 0;
    return conv_type(cs) == QEN_CS_EBCDIC_DBCS ? 1 : 0;
  }
  const qen_wchar_t *p = &wc;
  size_t n = 1, room = 4;
  char *o = out;
  if (qen_from_ucs2_r(cs, &p, &n, &o, &room) != QEN_CONV_DONE || n) return -1;
  return static_cast<int>(o - out);
}

int qen_mbtowc(qen_cs_t *cs, qen_wchar_t *pwc, const char *s, size_t n) {
  cs = resolve(cs);
  if (!s) return reset_to(cs);
  uint32_t code;
  int rc = to_code(cs, s, n, code);
  if (rc < 0 || code > 0xFFFF) return -1;
  if (pwc) *pwc = static_cast<qen_wchar_t>(code);
  return rc;
}

int qen_mbtowc32(qen_cs_t *cs, uint32_t *pc, const char *s, size_t n) {
  cs = resolve(cs);
  if (!s) return reset_to(cs);
  uint32_t code;
  int rc = to_code(cs, s, n, code);
  if (rc >= 0 && pc) *pc = code;
  return rc;
}

int qen_mblen(qen_cs_t *cs, const char *s, size_t n) {
  cs = resolve(cs);
  if (!s) return reset_to(cs);
  if (n == 0) return -1;
  if (*s == '\0') return 0;
  if (cs->type == QEN_CS_SBCS || cs->type == QEN_CS_EBCDIC_SBCS) return 1;
  return qen_mbtowc32(cs, nullptr, s, n);
}

int qen_wcstombs(qen_cs_t *cs, char *out, const qen_wchar_t *in, size_t n) {
  cs = resolve(cs);
  if (!in) return -1;
  cs->from_utf8_state = 0;
  size_t len = qen_wcslen(in);
  if (!out) {
    long w = convert_or_count(cs, in, len, out, 0, qen_from_ucs2_r);
    if (w >= 0 && cs->from_utf8_state) w++;  // the closing shift-in
    cs->from_utf8_state = 0;
    return static_cast<int>(w);
  }
  // An EBCDIC double-byte output keeps room for the closing shift-in.
  const qen_wchar_t *p = in;
  char *o = out;
  size_t room = n;
  if (from_keeping_shift_in(cs, &p, &len, &o, &room, qen_from_ucs2_r) == QEN_CONV_PARTIAL) return -1;
  qen_from_ucs2_r(cs, nullptr, nullptr, &o, &room);
  if (room) *o = '\0';
  return static_cast<int>(o - out);
}

int qen_mbstowcs(qen_cs_t *cs, qen_wchar_t *out, const char *in, size_t n) {
  cs = resolve(cs);
  if (!in) return -1;
  cs->to_utf8_state = 0;
  long w = convert_or_count(cs, in, strlen(in), out, n, qen_to_ucs2_r);
  cs->to_utf8_state = 0;
  if (w < 0) return -1;
  if (out && static_cast<size_t>(w) < n) out[w] = 0;
  return static_cast<int>(w);
}

int qen_mbsbtype(qen_cs_t *cs, const char *s, size_t pos) {
  qen_cs_t walk = *resolve(cs);  // a private copy: the walk must not move the caller's shift state
  walk.to_utf8_state = 0;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(s);
  for (size_t i = 0; i <= pos;) {
    if (!p[i]) return -1;
    uint32_t code;
    size_t used = decode_one(&walk, p + i, strnlen(s + i, 16), code);
    if (!used) return -1;
    if (pos < i + used) {
      if (code == kBad) return -1;
      return used == 1 ? 0 : pos == i ? 1 : 2;
    }
    i += used;
  }
  return -1;
}

int qen_ismbs1st(qen_cs_t *cs, const char *s, size_t pos) { return qen_mbsbtype(cs, s, pos) == 1 ? 1 : 0; }
