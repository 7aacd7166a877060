/*
 * qen_codec.h - one-character decoders and encoders of every code-set type (internal).
 *
 * The converters (qen_convert.cpp) and the character functions (qen_mbchar.cpp) are loops over these
 * pieces: a decoder reads one character and yields its code, an encoder writes one code or nothing
 * when it does not fit. Decoders return the bytes (units) consumed, or 0 when the input ends inside
 * the character; they check the following bytes as far as they are present, so cutting the input
 * anywhere gives the same decisions as a whole input.
 *
 * Codes: a Unicode scalar value, or one of the markers below. kUnmapped (0xFFFF, an undefined table
 * entry) and kBad (malformed input) are written as the substitution character and counted.
 */
#ifndef QEN_CODEC_H
#define QEN_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "qen_ebcdic.h"
#include "qen_gb18030.h"
#include "qen_int.h"
#include "qen_table.h"

namespace qen {

constexpr uint32_t kUnmapped = 0xFFFF;
constexpr uint32_t kBad = 0xFFFFFFFE;   // malformed input
constexpr uint32_t kNone = 0xFFFFFFFF;  // a shift byte: consumed, nothing to write
constexpr uint8_t kAsciiSubst = '?';

inline bool is_cont(uint8_t c) { return (c & 0xC0) == 0x80; }
inline bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
inline bool is_ascii_based(uint16_t type) {
  return type == QEN_CS_SBCS || type == QEN_CS_DBCS || type == QEN_CS_MBCS || type == QEN_CS_UTF8 ||
         type == QEN_CS_GB18030;
}

// The type that converts: pass-through for every type not listed, and for a handle without a table
// unless it is UTF-8.
inline uint16_t conv_type(const qen_cs_t *cs) {
  switch (cs->type) {
    case QEN_CS_UTF8: return QEN_CS_UTF8;
    case QEN_CS_SBCS:
    case QEN_CS_DBCS:
    case QEN_CS_MBCS:
    case QEN_CS_EBCDIC_DBCS:
    case QEN_CS_EBCDIC_SBCS:
    case QEN_CS_GB18030: return cs->table ? cs->type : uint16_t{QEN_CS_PASSTHRU};
    default: return QEN_CS_PASSTHRU;
  }
}

// ---------------------------------------------------------------------------------------------
// UTF-8 decoders. A lead byte whose following bytes are not continuation bytes is one malformed
// character of one byte; overlong forms and surrogates are malformed characters of their full length.

// Full decoder (into UTF-8, UCS-2 and GB18030): up to four bytes, at most U+10FFFF. Short decoder
// (into the table code sets, which hold UCS-2 codes only): every lead byte from 0xE0 starts three
// bytes, and one from 0xF0 on is malformed (a four-byte character is thus one substitution for its
// first three bytes and one for its stray fourth byte).
template <bool Full>
inline size_t utf8_decode(const uint8_t *p, size_t n, uint32_t &code) {
  static constexpr uint32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};
  uint8_t b = p[0];
  if (b < 0x80) {
    code = b;
    return 1;
  }
  code = kBad;
  if (b < 0xC0 || (Full && b >= 0xF8)) return 1;
  size_t len = b < 0xE0 ? 2 : (!Full || b < 0xF0) ? 3 : 4;
  uint32_t c = b & (0x7F >> len);
  for (size_t i = 1; i < len; i++) {
    if (i >= n) return 0;
    if (!is_cont(p[i])) return 1;
    c = c << 6 | (p[i] & 0x3F);
  }
  if (c >= kShortest[len] && c <= 0x10FFFF && !is_surrogate(c) && (Full || b < 0xF0)) code = c;
  return len;
}

inline size_t utf8_full(const uint8_t *p, size_t n, uint32_t &code) { return utf8_decode<true>(p, n, code); }
inline size_t utf8_short(const uint8_t *p, size_t n, uint32_t &code) { return utf8_decode<false>(p, n, code); }

// The input decoders as types of their own, so that the converter loops inline them.
struct Utf8Full {
  size_t operator()(const uint8_t *p, size_t n, uint32_t &code) const { return utf8_full(p, n, code); }
};
struct Utf8Short {
  size_t operator()(const uint8_t *p, size_t n, uint32_t &code) const { return utf8_short(p, n, code); }
};

// UCS-2 into the table code sets: each unit is the code.
struct Ucs2Plain {
  size_t operator()(const uint16_t *p, size_t, uint32_t &code) const {
    code = *p;
    return 1;
  }
};

// UCS-2 into UTF-8 and GB18030: a surrogate pair forms one code; a high surrogate followed by
// anything else, and a lone low surrogate, are malformed units of their own.
inline size_t ucs2_pair(const uint16_t *p, size_t n, uint32_t &code) {
  uint16_t u = p[0];
  if (u < 0xD800 || u > 0xDFFF) {
    code = u;
    return 1;
  }
  if (u >= 0xDC00) {
    code = kBad;
    return 1;
  }
  if (n < 2) return 0;
  if (p[1] < 0xDC00 || p[1] > 0xDFFF) {
    code = kBad;
    return 1;
  }
  code = 0x10000 + ((u - 0xD800u) << 10) + (p[1] - 0xDC00u);
  return 2;
}
struct Ucs2Pair {
  size_t operator()(const uint16_t *p, size_t n, uint32_t &code) const { return ucs2_pair(p, n, code); }
};

// ---------------------------------------------------------------------------------------------
// Code-set decoders (code set -> code). `t` is a validated table.

inline uint16_t page_entry(const Table &t, uint16_t page, unsigned b) {
  return page == kUndefined ? kUnmapped : rd16(t.page(page) + 2 * b);
}

inline size_t dec_sbcs(const Table &t, const uint8_t *p, uint32_t &code) {
  code = p[0] < 0x80 ? p[0] : t.to_ucs(p[0]);
  return 1;
}

inline size_t dec_ebcdic_sbcs(const Table &t, const uint8_t *p, uint32_t &code) {
  code = ebcdic_byte_invariant(p[0]) ? kEbcdicToUcs[p[0]] : t.to_ucs(p[0]);
  return 1;
}

inline size_t dec_dbcs(const Table &t, const uint8_t *p, size_t n, uint32_t &code) {
  uint8_t b = p[0];
  if (b < 0x80) {
    code = b;
    return 1;
  }
  uint8_t cls = t.byte_class(b);
  if (cls == kClassSingle) {
    code = page_entry(t, t.to_ucs(0), b);
    return 1;
  }
  if (cls != kClassLead) {
    code = kBad;
    return 1;
  }
  if (n < 2) return 0;
  code = page_entry(t, t.to_ucs(b), p[1]);
  return 2;
}

inline size_t dec_mbcs(const Table &t, const uint8_t *p, size_t n, uint32_t &code) {
  uint8_t b = p[0];
  if (b < 0x80) {
    code = b;
    return 1;
  }
  unsigned len = t.byte_class(b);
  if (len == 0 || len == kClassInvalid) {
    code = kBad;
    return 1;
  }
  if (len == 1) {
    code = t.to_ucs(b);
    return 1;
  }
  if (n < len) return 0;
  uint16_t v = t.to_ucs(b);
  for (unsigned i = 1; i < len && v != kUndefined; i++) {
    const uint8_t *node = t.page(v);
    unsigned count = rd16(node), first = rd16(node + 2);
    v = p[i] < first || p[i] - first >= count ? kUndefined : rd16(node + 4 + 2 * (p[i] - first));
  }
  code = v;
  return len;
}

inline size_t dec_ebcdic_dbcs(const Table &t, uint8_t &state, const uint8_t *p, size_t n, uint32_t &code) {
  uint8_t b = p[0];
  if (!state) {
    if (b == kEbcdicShiftOut) {
      state = 1;
      code = kNone;
    } else {
      code = ebcdic_byte_invariant(b) ? kEbcdicToUcs[b] : page_entry(t, t.to_ucs(0), b);
    }
    return 1;
  }
  if (b == kEbcdicShiftIn) {
    state = 0;
    code = kNone;
    return 1;
  }
  if (b < 0x40 || b == 0xFF) {
    code = kEbcdicToUcs[b];
    return 1;
  }
  if (n < 2) return 0;
  code = page_entry(t, t.to_ucs(b), p[1]);
  return 2;
}

inline uint32_t gb_to_code(const GbRanges &r, uint32_t v) {
  if (v >= 1 && v <= 65534) {
    const uint8_t *rg = r.find(v);
    if (!rg) return kUnmapped;
    uint16_t first = rd16(rg), kind = rd16(rg + 4), base = rd16(rg + 6);
    if (kind == kGbKindTable) return rd16(r.codes + 2 * (base + (v - first)));
    if (kind == kGbKindLinear) return base + (v - first);
    return kUnmapped;
  }
  if (v >= 213067 && v <= 1261642) return v - 147531;  // U+10000 to U+10FFFF
  return kUnmapped;
}

inline bool gb_digit(uint8_t c) { return c >= 0x30 && c <= 0x39; }
inline bool gb_byte(uint8_t c) { return c >= 0x81 && c <= 0xFE; }

[[gnu::always_inline]] inline size_t dec_gb18030(const GbSection &gb, const uint8_t *p, size_t n, uint32_t &code) {
  uint8_t b1 = p[0];
  if (b1 < 0x80) {
    code = b1;
    return 1;
  }
  code = kBad;
  if (!gb_byte(b1)) return 1;
  if (n < 2) return 0;
  uint8_t b2 = p[1];
  if (gb_digit(b2)) {
    if ((n > 2 && !gb_byte(p[2])) || (n > 3 && !gb_digit(p[3]))) return 1;
    if (n < 4) return 0;
    code = gb_to_code(gb.to, (((b1 - 0x80u) * 10 + b2) * 126 + p[2]) * 10 + p[3] - 50351);
    return 4;
  }
  if (b2 < 0x40 || b2 == 0x7F || b2 == 0xFF) return 1;
  code = gb_to_code(gb.to, b1 * 191u + b2 - 24702);
  return 2;
}

// Calls `f` with the decoder of the handle's type, a callable (bytes, length, code) -> consumed, and
// returns what `f` returns. The converters run their loops inside `f`, so each decoder is inlined.
template <class F>
inline auto with_decoder(qen_cs_t *cs, F f) {
  Table t{static_cast<const uint8_t *>(cs->table), cs->table_size};
  switch (conv_type(cs)) {
    case QEN_CS_SBCS:
      return f([t](const uint8_t *q, size_t, uint32_t &c) { return dec_sbcs(t, q, c); });
    case QEN_CS_EBCDIC_SBCS:
      return f([t](const uint8_t *q, size_t, uint32_t &c) { return dec_ebcdic_sbcs(t, q, c); });
    case QEN_CS_DBCS:
      return f([t](const uint8_t *q, size_t k, uint32_t &c) { return dec_dbcs(t, q, k, c); });
    case QEN_CS_MBCS:
      return f([t](const uint8_t *q, size_t k, uint32_t &c) { return dec_mbcs(t, q, k, c); });
    case QEN_CS_EBCDIC_DBCS:
      return f([t, cs](const uint8_t *q, size_t k, uint32_t &c) { return dec_ebcdic_dbcs(t, cs->to_utf8_state, q, k, c); });
    case QEN_CS_GB18030: {
      GbSection gb{};
      gb_section(t.img, t.size, &gb);
      return f([gb](const uint8_t *q, size_t k, uint32_t &c) { return dec_gb18030(gb, q, k, c); });
    }
    case QEN_CS_UTF8:
      return f(Utf8Full{});
    default:  // pass-through: each byte is the code of the same value
      return f([](const uint8_t *q, size_t, uint32_t &c) {
        c = *q;
        return size_t{1};
      });
  }
}

// One character of any code set.
inline size_t decode_one(qen_cs_t *cs, const uint8_t *p, size_t n, uint32_t &code) {
  return with_decoder(cs, [&](auto dec) { return dec(p, n, code); });
}

// ---------------------------------------------------------------------------------------------
// Output cursors. put() writes one code, or nothing and false when it does not fit.

struct ByteOut {
  uint8_t *o;
  size_t room;

  bool byte(uint8_t b) {
    if (!room) return false;
    *o++ = b;
    room--;
    return true;
  }
  bool bytes2(uint8_t a, uint8_t b) {
    if (room < 2) return false;
    o[0] = a, o[1] = b;
    o += 2, room -= 2;
    return true;
  }
};

// Substitutes and counts.
inline bool put_subst(ByteOut &out, qen_cs_t *cs, uint8_t subst) {
  if (!out.byte(subst)) return false;
  cs->substitutions++;
  return true;
}

inline bool put_utf8(ByteOut &out, qen_cs_t *cs, uint32_t c) {
  if (c < 0x80) return out.byte(static_cast<uint8_t>(c));
  if (c == kNone) return true;
  if (c == kUnmapped || c > 0x10FFFF || is_surrogate(c)) return put_subst(out, cs, kAsciiSubst);
  if (c < 0x800) return out.bytes2(static_cast<uint8_t>(0xC0 | c >> 6), static_cast<uint8_t>(0x80 | (c & 0x3F)));
  size_t len = c < 0x10000 ? 3 : 4;
  if (out.room < len) return false;
  uint8_t *o = out.o;
  if (len == 3) {
    o[0] = static_cast<uint8_t>(0xE0 | c >> 12);
  } else {
    o[0] = static_cast<uint8_t>(0xF0 | c >> 18);
    o[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
  }
  o[len - 2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
  o[len - 1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
  out.o += len, out.room -= len;
  return true;
}

struct UnitOut {
  uint16_t *o;
  size_t room;
};

inline bool put_ucs2(UnitOut &out, qen_cs_t *cs, uint32_t c) {
  if (c == kNone) return true;
  bool subst = c == kUnmapped || c > 0x10FFFF;
  if (subst) c = kAsciiSubst;
  if (c < 0x10000) {
    if (!out.room) return false;
    *out.o++ = static_cast<uint16_t>(c);
    out.room--;
  } else {
    if (out.room < 2) return false;
    out.o[0] = static_cast<uint16_t>((c - 0x10000) / 0x400 + 0xD800);
    out.o[1] = static_cast<uint16_t>((c - 0x10000) % 0x400 + 0xDC00);
    out.o += 2, out.room -= 2;
  }
  if (subst) cs->substitutions++;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Code-set encoders (code -> code set).

// Single-byte lookup: the substitution byte is a real mapping only for the code it belongs to.
inline bool sbcs_lookup(const Table &t, uint32_t c, uint8_t &b) {
  if (c >= 0xFFFF) return false;
  uint16_t page = t.from_index(c >> 8);
  if (page == kUndefined) return false;
  b = t.page(page)[c & 0xFF];
  return b != t.img[kTblSubByte] || c == rd16(t.img + kTblSubCode);
}

inline uint16_t dbcs_lookup(const Table &t, uint32_t c) {
  if (c >= 0xFFFF) return kUndefined;
  return page_entry(t, t.from_index(c >> 8), c & 0xFF);
}

inline bool enc_sbcs(const Table &t, qen_cs_t *cs, ByteOut &out, uint32_t c) {
  uint8_t b;
  if (c < 0x80) return out.byte(static_cast<uint8_t>(c));
  return sbcs_lookup(t, c, b) ? out.byte(b) : put_subst(out, cs, kAsciiSubst);
}

inline bool enc_ebcdic_sbcs(const Table &t, qen_cs_t *cs, ByteOut &out, uint32_t c) {
  uint8_t b;
  if (ebcdic_code_invariant(c)) return out.byte(kEbcdic.from_ucs[c]);
  return sbcs_lookup(t, c, b) ? out.byte(b) : put_subst(out, cs, kEbcdicSubst);
}

inline bool enc_dbcs(const Table &t, qen_cs_t *cs, ByteOut &out, uint32_t c) {
  if (c < 0x80) return out.byte(static_cast<uint8_t>(c));
  uint16_t v = dbcs_lookup(t, c);
  if (v == kUndefined) return put_subst(out, cs, kAsciiSubst);
  return v > 0xFF ? out.bytes2(v >> 8, v & 0xFF) : out.byte(static_cast<uint8_t>(v));
}

inline bool enc_mbcs(const Table &t, qen_cs_t *cs, ByteOut &out, uint32_t c) {
  if (c < 0x80) return out.byte(static_cast<uint8_t>(c));
  uint16_t page = c < 0xFFFF ? t.from_index(c >> 8) : kUndefined;
  if (page == kUndefined) return put_subst(out, cs, kAsciiSubst);
  const uint8_t *e = t.page(page) + 4 * (c & 0xFF);
  uint16_t prefix = rd16(e), last = rd16(e + 2);
  if (last <= 0xFF) return out.byte(static_cast<uint8_t>(last));
  if (prefix == kUndefined) return put_subst(out, cs, kAsciiSubst);
  const uint8_t *rec = t.prefix(prefix);
  size_t plen = rd16(rec + kPrefixMax);
  if (out.room < plen + 2) return false;
  for (size_t i = 0; i < plen; i++) out.o[i] = rec[i];
  out.o[plen] = static_cast<uint8_t>(last >> 8);
  out.o[plen + 1] = static_cast<uint8_t>(last & 0xFF);
  out.o += plen + 2, out.room -= plen + 2;
  return true;
}

// EBCDIC double-byte: shift-out (0x0E) and shift-in (0x0F) bracket the double-byte characters.
inline bool enc_ebcdic_dbcs(const Table &t, qen_cs_t *cs, ByteOut &out, uint32_t c) {
  uint8_t &dbcs = cs->from_utf8_state;
  if (ebcdic_code_invariant(c)) {
    uint8_t b = kEbcdic.from_ucs[c];
    if (dbcs) {
      if (!out.bytes2(kEbcdicShiftIn, b)) return false;
      dbcs = c == kEbcdicShiftOut;
      return true;
    }
    if (!out.byte(b)) return false;
    if (c == kEbcdicShiftOut) dbcs = 1;
    return true;
  }
  uint16_t v = dbcs_lookup(t, c);
  bool subst = v == kUndefined;
  if (subst) v = kEbcdicSubst;
  bool ok;
  if (dbcs) {
    ok = v > 0xFF ? out.bytes2(v >> 8, v & 0xFF) : out.bytes2(kEbcdicShiftIn, static_cast<uint8_t>(v));
    if (ok && v <= 0xFF) dbcs = 0;
  } else if (v > 0xFF) {
    ok = out.room >= 3;
    if (ok) {
      out.o[0] = kEbcdicShiftOut, out.o[1] = v >> 8, out.o[2] = v & 0xFF;
      out.o += 3, out.room -= 3;
      dbcs = 1;
    }
  } else {
    ok = out.byte(static_cast<uint8_t>(v));
  }
  if (ok && subst) cs->substitutions++;
  return ok;
}

inline bool put_gb4(ByteOut &out, uint32_t i) {
  if (out.room < 4) return false;
  out.o[0] = static_cast<uint8_t>(0x81 + i / 12600);
  out.o[1] = static_cast<uint8_t>(0x30 + (i / 1260) % 10);
  out.o[2] = static_cast<uint8_t>(0x81 + (i / 10) % 126);
  out.o[3] = static_cast<uint8_t>(0x30 + i % 10);
  out.o += 4, out.room -= 4;
  return true;
}

[[gnu::always_inline]] inline bool enc_gb18030(const GbSection &gb, qen_cs_t *cs, ByteOut &out, uint32_t c) {
  if (c < 0x80) return out.byte(static_cast<uint8_t>(c));
  if (c >= 0x10000 && c <= 0x10FFFF) return put_gb4(out, c + 123464);
  const uint8_t *rg = c < 0x10000 ? gb.from.find(c) : nullptr;
  if (!rg) return put_subst(out, cs, kAsciiSubst);
  uint16_t first = rd16(rg), kind = rd16(rg + 4), base = rd16(rg + 6);
  uint32_t index = kind == kGbKindTable ? rd16(gb.from.codes + 2 * (base + (c - first)))
                   : kind == kGbKindLinear ? base + (c - first)
                                           : 0;
  if (index == kUndefined) return put_subst(out, cs, kAsciiSubst);
  if (index == 0) return out.byte(static_cast<uint8_t>(base + (c - first)));
  if (index <= 24066) return out.bytes2(static_cast<uint8_t>(0x81 + (index - 1) / 191),
                                        static_cast<uint8_t>(0x40 + (index - 1) % 191));
  return put_gb4(out, index - 24067);
}

// ---------------------------------------------------------------------------------------------
// Bounded output towards a code set that ends with its end-of-input call.

// Runs the resumable converter `conv` into `room` bytes. Towards EBCDIC double-byte one byte stays
// free for the shift-in that closes double-byte mode. When the output is full, the kept byte may still
// take the next character if the text is in single-byte mode after it (a single-byte character, or the
// shift-in and character that leave double-byte mode); one that leaves the text in double-byte mode
// without room for the shift-in is given back and the text is cut before it.
template <class InT, class Conv>
int from_keeping_shift_in(qen_cs_t *cs, const InT **in, size_t *inleft, char **out, size_t *room, Conv conv) {
  if (conv_type(cs) != QEN_CS_EBCDIC_DBCS || !*room) return conv(cs, in, inleft, out, room);
  size_t rest = *room - 1;
  int rc = conv(cs, in, inleft, out, &rest);
  *room = rest + 1;
  if (rc != QEN_CONV_FULL) return rc;
  const InT *in0 = *in;
  size_t inleft0 = *inleft, room0 = *room;
  char *out0 = *out;
  uint8_t state0 = cs->from_utf8_state;
  uint16_t subs0 = cs->substitutions;
  rc = conv(cs, in, inleft, out, room);
  if (cs->from_utf8_state && !*room) {
    *in = in0, *inleft = inleft0, *out = out0, *room = room0;
    cs->from_utf8_state = state0;
    cs->substitutions = subs0;
    return QEN_CONV_FULL;
  }
  return rc;
}

}  // namespace qen

#endif  // QEN_CODEC_H
