/*
 * qen_convert.cpp - the resumable converters and the whole-string forms built on them.
 *
 * Every converter is one loop (convert_loop) over a decoder and an encoder of qen_codec.h, chosen by
 * the handle's type. The loop stops with QEN_CONV_FULL before a character whose output does not fit
 * and with QEN_CONV_PARTIAL before a character that the input cuts, so the caller can resume at the
 * cursor. Conversions work between the caller's cursors and never allocate.
 */
#include <string.h>

#include <type_traits>

#include "qen_codec.h"
#include "qen_runs.h"

namespace qen {
namespace {

// No run: every character takes the one-character step.
struct NoRun {
  template <class In, class Out>
  void operator()(const In *&, size_t &, Out &) const {}
};

// Before each character, `run` converts the easy characters that follow (qen_runs.h); the character it
// stops at takes the one-character step of `dec` and `put`.
template <class In, class Out, class Dec, class Put, class Run>
int convert_loop(const In *&p, size_t &n, Out &out, Dec dec, Put put, const Run &run) {
  while (n) {
    run(p, n, out);
    if (!n) break;
    if (!out.room) return QEN_CONV_FULL;
    uint32_t code;
    size_t used = dec(p, n, code);
    if (!used) return QEN_CONV_PARTIAL;
    if (!put(out, code)) return QEN_CONV_FULL;
    p += used;
    n -= used;
  }
  return QEN_CONV_DONE;
}

// The run of a converter whose code-set side is `cs`: `Side` is the other side's unit (from) or
// output (to); UTF-8 has runs, UCS-2 none.
template <class Side>
inline auto run_for(qen_cs_t *cs, bool from) {
  if constexpr (std::is_same_v<Side, uint8_t> || std::is_same_v<Side, ByteOut>)
    return from ? Utf8Run::from_utf8(cs) : Utf8Run::to_utf8(cs);
  else
    return NoRun{};
}

inline bool put_raw(ByteOut &out, qen_cs_t *, uint32_t c) { return out.byte(static_cast<uint8_t>(c)); }
inline bool put_raw(UnitOut &out, qen_cs_t *cs, uint32_t c) { return put_ucs2(out, cs, c); }

// Code set -> UTF-8 or UCS-2, through `put` (put_utf8 or put_ucs2). Pass-through copies the bytes
// (towards UCS-2: each byte is the unit of the same value).
template <class Out, class Put>
int to_unicode(qen_cs_t *cs, const uint8_t *&p, size_t &n, Out &out, Put put) {
  auto emit = [cs, put](Out &o, uint32_t c) { return put(o, cs, c); };
  if (conv_type(cs) == QEN_CS_PASSTHRU)
    return with_decoder(cs, [&](auto dec) {
      return convert_loop(p, n, out, dec, [cs](Out &o, uint32_t c) { return put_raw(o, cs, c); }, NoRun{});
    });
  auto run = run_for<Out>(cs, false);
  return with_decoder(cs, [&](auto dec) { return convert_loop(p, n, out, dec, emit, run); });
}

// UTF-8 or UCS-2 -> code set. `short_dec` reads input for the table code sets, `full_dec` for UTF-8
// and GB18030 output, `raw` passes one input unit through.
template <class In, class ShortDec, class FullDec, class Raw>
int from_unicode(qen_cs_t *cs, const In *&p, size_t &n, ByteOut &out, ShortDec short_dec, FullDec full_dec,
                 Raw raw) {
  Table t{static_cast<const uint8_t *>(cs->table), cs->table_size};
  auto run = run_for<In>(cs, true);
  auto loop = [&](auto dec, auto enc) {
    return convert_loop(p, n, out, dec, [&](ByteOut &o, uint32_t c) { return enc(t, cs, o, c); }, run);
  };
  switch (conv_type(cs)) {
    case QEN_CS_SBCS: return loop(short_dec, [](auto &...a) { return enc_sbcs(a...); });
    case QEN_CS_EBCDIC_SBCS: return loop(short_dec, [](auto &...a) { return enc_ebcdic_sbcs(a...); });
    case QEN_CS_DBCS: return loop(short_dec, [](auto &...a) { return enc_dbcs(a...); });
    case QEN_CS_MBCS: return loop(short_dec, [](auto &...a) { return enc_mbcs(a...); });
    case QEN_CS_EBCDIC_DBCS: return loop(short_dec, [](auto &...a) { return enc_ebcdic_dbcs(a...); });
    case QEN_CS_GB18030: {
      GbSection gb{};
      gb_section(t.img, t.size, &gb);
      auto enc = [&gb](const Table &, qen_cs_t *h, ByteOut &o, uint32_t c) { return enc_gb18030(gb, h, o, c); };
      return loop(full_dec, enc);
    }
    case QEN_CS_UTF8:
      return loop(full_dec, [](const Table &, qen_cs_t *h, ByteOut &o, uint32_t c) { return put_utf8(o, h, c); });
    default:
      return convert_loop(
          p, n, out,
          [](const In *q, size_t, uint32_t &c) {
            c = *q;
            return size_t{1};
          },
          [cs, raw](ByteOut &o, uint32_t c) { return raw(o, cs, c); }, NoRun{});
  }
}

// Pass-through of one UCS-2 unit: a unit below 256 is that byte.
bool raw_unit(ByteOut &o, qen_cs_t *cs, uint32_t c) {
  return c < 256 ? o.byte(static_cast<uint8_t>(c)) : put_subst(o, cs, kAsciiSubst);
}

// End of input towards the code set: an EBCDIC double-byte output closes with a shift-in.
int flush_from(qen_cs_t *cs, char **out, size_t *outleft) {
  if (conv_type(cs) == QEN_CS_EBCDIC_DBCS && cs->from_utf8_state) {
    if (!out || !*out || !outleft || !*outleft) return QEN_CONV_FULL;
    *(*out)++ = static_cast<char>(kEbcdicShiftIn);
    --*outleft;
  }
  cs->from_utf8_state = 0;
  return QEN_CONV_DONE;
}

}  // namespace
}  // namespace qen

using namespace qen;

int qen_to_utf8_r(qen_cs_t *cs, const char **in, size_t *inleft, char **out, size_t *outleft) {
  cs = resolve(cs);
  if (!in || !*in) {
    cs->to_utf8_state = 0;
    return QEN_CONV_DONE;
  }
  const uint8_t *p = reinterpret_cast<const uint8_t *>(*in);
  ByteOut o{reinterpret_cast<uint8_t *>(*out), *outleft};
  int rc = to_unicode(cs, p, *inleft, o, put_utf8);
  *in = reinterpret_cast<const char *>(p);
  *out = reinterpret_cast<char *>(o.o);
  *outleft = o.room;
  return rc;
}

int qen_to_ucs2_r(qen_cs_t *cs, const char **in, size_t *inleft, qen_wchar_t **out, size_t *outleft) {
  cs = resolve(cs);
  if (!in || !*in) {
    cs->to_utf8_state = 0;
    return QEN_CONV_DONE;
  }
  const uint8_t *p = reinterpret_cast<const uint8_t *>(*in);
  UnitOut o{*out, *outleft};
  int rc = to_unicode(cs, p, *inleft, o, put_ucs2);
  *in = reinterpret_cast<const char *>(p);
  *out = o.o;
  *outleft = o.room;
  return rc;
}

int qen_from_utf8_r(qen_cs_t *cs, const char **in, size_t *inleft, char **out, size_t *outleft) {
  cs = resolve(cs);
  if (!in || !*in) return flush_from(cs, out, outleft);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(*in);
  ByteOut o{reinterpret_cast<uint8_t *>(*out), *outleft};
  int rc = from_unicode(cs, p, *inleft, o, Utf8Short{}, Utf8Full{},
                        [](ByteOut &b, qen_cs_t *h, uint32_t c) { return put_raw(b, h, c); });
  *in = reinterpret_cast<const char *>(p);
  *out = reinterpret_cast<char *>(o.o);
  *outleft = o.room;
  return rc;
}

int qen_from_ucs2_r(qen_cs_t *cs, const qen_wchar_t **in, size_t *inleft, char **out, size_t *outleft) {
  cs = resolve(cs);
  if (!in || !*in) return flush_from(cs, out, outleft);
  const uint16_t *p = *in;
  ByteOut o{reinterpret_cast<uint8_t *>(*out), *outleft};
  int rc = from_unicode(cs, p, *inleft, o, Ucs2Plain{}, Ucs2Pair{}, raw_unit);
  *in = p;
  *out = reinterpret_cast<char *>(o.o);
  *outleft = o.room;
  return rc;
}

namespace {

size_t units_of(const char *s) { return strlen(s); }
size_t units_of(const qen_wchar_t *s) { return qen_wcslen(s); }

// Units of a whole-string converter's input: up to the NUL for `len` -1, else `len`; a NULL text is
// empty whatever its length says.
template <class InT>
size_t input_units(const InT *in, int len) {
  if (!in) return 0;
  return len < 0 ? units_of(in) : static_cast<size_t>(len);
}

// Whole-string form towards UTF-8 or UCS-2: `len` -1 converts up to the NUL and ends the output with
// a NUL counted in the result; output that does not fit is cut at a character boundary.
template <class OutT, class Conv>
int whole_to(qen_cs_t *cs, const char *in, int len, OutT *out, int size, Conv conv) {
  cs = resolve(cs);
  if (size <= 0 || !out) return 0;
  bool nul = len < 0;
  const char *p = in ? in : "";
  size_t n = input_units(in, len);
  size_t room = static_cast<size_t>(size) - (nul ? 1 : 0);
  OutT *o = out;
  cs->to_utf8_state = 0;
  conv(cs, &p, &n, &o, &room);
  cs->to_utf8_state = 0;
  if (nul) *o++ = 0;
  return static_cast<int>(o - out);
}

// Whole-string form towards the code set. An EBCDIC double-byte output keeps room for the closing
// shift-in, so a cut text still ends in single-byte mode.
template <class InT, class Conv>
int whole_from(qen_cs_t *cs, const InT *in, int len, char *out, int size, Conv conv) {
  cs = resolve(cs);
  if (size <= 0 || !out) return 0;
  static const InT empty[1] = {0};
  bool nul = len < 0;
  const InT *p = in ? in : empty;
  size_t n = input_units(in, len);
  size_t room = static_cast<size_t>(size) - (nul ? 1 : 0);
  char *o = out;
  cs->from_utf8_state = 0;
  from_keeping_shift_in(cs, &p, &n, &o, &room, conv);
  conv(cs, nullptr, nullptr, &o, &room);
  if (nul) *o++ = '\0';
  return static_cast<int>(o - out);
}

}  // namespace

int qen_to_utf8(qen_cs_t *cs, const char *in, int len, char *out, int size) {
  return whole_to(cs, in, len, out, size, qen_to_utf8_r);
}

int qen_to_ucs2(qen_cs_t *cs, const char *in, int len, qen_wchar_t *out, int size) {
  return whole_to(cs, in, len, out, size, qen_to_ucs2_r);
}

int qen_from_utf8(qen_cs_t *cs, const char *in, int len, char *out, int size) {
  return whole_from(cs, in, len, out, size, qen_from_utf8_r);
}

int qen_from_ucs2(qen_cs_t *cs, const qen_wchar_t *in, int len, char *out, int size) {
  return whole_from(cs, in, len, out, size, qen_from_ucs2_r);
}
