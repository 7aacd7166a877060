/*
 * qen_runs.h - runs of easy characters for the UTF-8 converters (internal).
 *
 * The converters' loop (qen_convert.cpp) converts one character at a time with the decoders and
 * encoders of qen_codec.h. Before each such character it hands the cursors to a run, which converts as
 * many of the following characters as it can faster - ASCII eight bytes at a time, the rest through
 * the direct maps of qen_direct.h - and stops before the first one it cannot: malformed, cut by the
 * end of the input, slow in the maps, or without room for its whole output. The one-character step
 * then takes that character. A run therefore changes the speed of a conversion, never its result.
 */
#ifndef QEN_RUNS_H
#define QEN_RUNS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "qen_codec.h"
#include "qen_direct.h"

namespace qen {

// The converter's cursors as two ranges: input [s, end) and output [o, oend).
struct Span {
  const uint8_t *s;
  const uint8_t *end;
  uint8_t *o;
  uint8_t *oend;

  Span(const uint8_t *p, size_t n, const ByteOut &out) : s(p), end(p + n), o(out.o), oend(out.o + out.room) {}
  size_t in() const { return static_cast<size_t>(end - s); }
  size_t room() const { return static_cast<size_t>(oend - o); }
  void store(const uint8_t *&p, size_t &n, ByteOut &out) const {
    p = s, n = in();
    out.o = o, out.room = room();
  }
};

// Copies the ASCII bytes at the input's start, eight at a time while both sides have eight bytes.
inline void copy_ascii(Span &k) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  while (k.in() >= 8 && k.room() >= 8) {
    uint64_t w;
    memcpy(&w, k.s, 8);
    if (w & kHighBits) break;
    memcpy(k.o, &w, 8);
    k.s += 8, k.o += 8;
  }
  while (k.s < k.end && k.o < k.oend && *k.s < 0x80) *k.o++ = *k.s++;
}

// A whole two-byte UTF-8 character that both decoders read as a code from 0x80 to 0x7FF; 0 if not.
inline uint32_t utf8_two(const Span &k) {
  uint8_t b = k.s[0];
  if (b < 0xC2 || b >= 0xE0 || k.in() < 2 || !is_cont(k.s[1])) return 0;
  return uint32_t{b & 0x1Fu} << 6 | (k.s[1] & 0x3Fu);
}

// A whole three-byte UTF-8 character that both decoders read as a code from 0x800 to 0xFFFF (no
// surrogate); 0 if not.
inline uint32_t utf8_three(const Span &k) {
  uint8_t b = k.s[0];
  if (b < 0xE0 || b >= 0xF0 || k.in() < 3 || !is_cont(k.s[1]) || !is_cont(k.s[2])) return 0;
  uint32_t c = uint32_t{b & 0x0Fu} << 12 | (k.s[1] & 0x3Fu) << 6 | (k.s[2] & 0x3Fu);
  return c < 0x800 || is_surrogate(c) ? 0 : c;
}

// A whole two- or three-byte UTF-8 character as utf8_two and utf8_three read it, its length in len; 0 if
// neither reads one.
inline uint32_t utf8_two_or_three(const Span &k, size_t &len) {
  len = 2;
  if (uint32_t c = utf8_two(k)) return c;
  len = 3;
  return utf8_three(k);
}

// Writes the UTF-8 form of a BMP code that is not a surrogate; false when it does not fit.
inline bool put_bmp_utf8(Span &k, uint32_t c) {
  if (c < 0x80) {
    if (!k.room()) return false;
    *k.o++ = static_cast<uint8_t>(c);
  } else if (c < 0x800) {
    if (k.room() < 2) return false;
    k.o[0] = static_cast<uint8_t>(0xC0 | c >> 6), k.o[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    k.o += 2;
  } else {
    if (k.room() < 3) return false;
    k.o[0] = static_cast<uint8_t>(0xE0 | c >> 12), k.o[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    k.o[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    k.o += 3;
  }
  return true;
}

// UTF-8 -> single-byte or EBCDIC single-byte: one- and two-byte characters. `ascii`: the code set's
// ASCII bytes are UTF-8's. Result the substitutions made.
inline uint32_t sb_from_utf8(Span &k, const SbMaps &m, bool ascii) {
  uint32_t subs = 0;
  for (;;) {
    if (ascii) copy_ascii(k);
    if (k.s == k.end || k.o == k.oend) break;
    uint32_t c = k.s[0];
    size_t len = 1;
    if (c >= 0x80) {
      c = utf8_two(k);
      if (!c) break;
      len = 2;
    }
    uint16_t e = m.from[c];
    *k.o++ = static_cast<uint8_t>(e);
    subs += e >> 8;
    k.s += len;
  }
  return subs;
}

// Single-byte or EBCDIC single-byte -> UTF-8: every byte. Result the substitutions made.
inline uint32_t sb_to_utf8(Span &k, const SbMaps &m, bool ascii) {
  uint32_t subs = 0;
  for (;;) {
    if (ascii) copy_ascii(k);
    if (k.s == k.end) break;
    uint32_t e = m.to_utf8[*k.s];
    size_t len = (e >> 24) & 3;
    if (!len || k.room() < len) break;
    k.o[0] = static_cast<uint8_t>(e);
    if (len > 1) k.o[1] = static_cast<uint8_t>(e >> 8);
    if (len > 2) k.o[2] = static_cast<uint8_t>(e >> 16);
    k.o += len, k.s++;
    subs += e >> 31;
  }
  return subs;
}

// UTF-8 -> a code set of multibyte characters: ASCII, and the two- and three-byte characters for which
// `bytes_of(code, count)` gives their bytes (first byte lowest) and sets count to their number, 0 when
// the map does not hold the character.
template <class BytesOf>
inline void bmp_from_utf8(Span &k, BytesOf bytes_of) {
  for (;;) {
    copy_ascii(k);
    if (k.s == k.end || k.o == k.oend) break;
    size_t len, count;
    uint32_t bytes = bytes_of(utf8_two_or_three(k, len), count);  // count 0 for code 0 (no character)
    if (!count || k.room() < count) break;
    for (size_t i = 0; i < count; i++) k.o[i] = static_cast<uint8_t>(bytes >> 8 * i);
    k.o += count;
    k.s += len;
  }
}

// UTF-8 -> GB18030: a second byte below 0x40 makes four bytes.
inline void gb_from_utf8(Span &k, const GbMaps &m) {
  bmp_from_utf8(k, [&m](uint32_t c, size_t &count) {
    uint32_t e = m.from[c];
    count = !e ? 0 : ((e >> 8) & 0xFF) < 0x40 ? 4 : 2;
    return e;
  });
}

// UTF-8 -> multibyte: the number of bytes is in the entry's bits 24-25.
inline void mb_from_utf8(Span &k, const MbMaps &m) {
  bmp_from_utf8(k, [&m](uint32_t c, size_t &count) {
    uint32_t e = m.from[c];
    count = e >> 24;
    return e;
  });
}

// GB18030 -> UTF-8: ASCII, and two- and four-byte characters of the BMP that the map holds.
inline void gb_to_utf8(Span &k, const GbMaps &m) {
  for (;;) {
    copy_ascii(k);
    if (k.in() < 2) break;
    uint32_t b1 = k.s[0], b2 = k.s[1], v;
    size_t len;
    if (!gb_byte(static_cast<uint8_t>(b1))) break;
    if (gb_digit(static_cast<uint8_t>(b2))) {
      if (k.in() < 4 || !gb_byte(k.s[2]) || !gb_digit(k.s[3])) break;
      v = (((b1 - 0x80u) * 10 + b2) * 126 + k.s[2]) * 10 + k.s[3] - 50351;
      if (v > 0xFFFF) break;
      len = 4;
    } else {
      if (b2 < 0x40 || b2 == 0x7F || b2 == 0xFF) break;
      v = b1 * 191u + b2 - 24702;
      len = 2;
    }
    uint16_t c = m.to[v];
    if (c == kGbSlow || !put_bmp_utf8(k, c)) break;
    k.s += len;
  }
}

// Multibyte -> UTF-8: ASCII, and characters of one to three bytes that the maps hold.
inline void mb_to_utf8(Span &k, const MbMaps &m) {
  for (;;) {
    copy_ascii(k);
    if (k.s == k.end) break;
    uint8_t b = k.s[0];
    size_t len = m.len[b];
    if (!len || k.in() < len) break;
    uint16_t c = len == 1   ? m.to1[b]
                 : len == 2 ? m.to2[b << 8 | k.s[1]]
                 : b == m.lead3 ? m.to3[k.s[1] << 8 | k.s[2]]
                                : kMbSlow;
    if (c == kMbSlow || !put_bmp_utf8(k, c)) break;
    k.s += len;
  }
}

// The run of one UTF-8 converter of one handle, chosen once per call.
class Utf8Run {
 public:
  static Utf8Run from_utf8(qen_cs_t *cs) { return Utf8Run(cs, true); }
  static Utf8Run to_utf8(qen_cs_t *cs) { return Utf8Run(cs, false); }

  // Called with input left (n > 0).
  void operator()(const uint8_t *&p, size_t &n, ByteOut &out) const {
    if (kind_ == Kind::kNone || (kind_ == Kind::kAscii && *p >= 0x80)) return;  // the common no-op, cheaply
    Span k(p, n, out);
    uint32_t subs = 0;
    switch (kind_) {
      case Kind::kAscii: copy_ascii(k); break;
      case Kind::kSbFrom: subs = sb_from_utf8(k, *static_cast<const SbMaps *>(maps_), ascii_); break;
      case Kind::kSbTo: subs = sb_to_utf8(k, *static_cast<const SbMaps *>(maps_), ascii_); break;
      case Kind::kGbFrom: gb_from_utf8(k, *static_cast<const GbMaps *>(maps_)); break;
      case Kind::kGbTo: gb_to_utf8(k, *static_cast<const GbMaps *>(maps_)); break;
      case Kind::kMbFrom: mb_from_utf8(k, *static_cast<const MbMaps *>(maps_)); break;
      case Kind::kMbTo: mb_to_utf8(k, *static_cast<const MbMaps *>(maps_)); break;
      case Kind::kNone: break;
    }
    if (subs) cs_->substitutions = static_cast<uint16_t>(cs_->substitutions + subs);  // wraps as it would
    k.store(p, n, out);
  }

 private:
  enum class Kind { kNone, kAscii, kSbFrom, kSbTo, kGbFrom, kGbTo, kMbFrom, kMbTo };

  Utf8Run(qen_cs_t *cs, bool from) : cs_(cs) {
    uint16_t type = conv_type(cs);
    switch (type) {
      case QEN_CS_SBCS:
      case QEN_CS_EBCDIC_SBCS:
        kind_ = from ? Kind::kSbFrom : Kind::kSbTo;
        ascii_ = type == QEN_CS_SBCS;
        maps_ = &direct_maps<SbMaps>(cs->table, cs->table_size);
        break;
      case QEN_CS_GB18030:
        kind_ = from ? Kind::kGbFrom : Kind::kGbTo;
        maps_ = &direct_maps<GbMaps>(cs->table, cs->table_size);
        break;
      case QEN_CS_MBCS:
        kind_ = from ? Kind::kMbFrom : Kind::kMbTo;
        maps_ = &direct_maps<MbMaps>(cs->table, cs->table_size);
        break;
      default:
        kind_ = is_ascii_based(type) ? Kind::kAscii : Kind::kNone;
    }
  }

  qen_cs_t *cs_;
  Kind kind_ = Kind::kNone;
  bool ascii_ = false;
  const void *maps_ = nullptr;
};

}  // namespace qen

#endif  // QEN_RUNS_H
