/*
 * qen_direct.cpp - builds the direct lookup maps of a loaded table image (layout in qen_direct.h).
 *
 * Each entry comes from running the one-character decoder or encoder of qen_codec.h on a scratch
 * handle and a four-byte scratch output, so the maps cannot disagree with the converters' own path.
 */
#include <stdlib.h>
#include <string.h>

#include "qen_codec.h"
#include "qen_direct.h"

namespace qen {
namespace {

// The bytes one call of `put` writes into a fresh four-byte output, and whether it substituted.
struct Scratch {
  uint8_t bytes[4] = {};
  size_t len = 0;
  bool subst = false;
};

template <class Put>
Scratch run_put(const uint8_t *img, uint32_t size, uint16_t type, Put put) {
  qen_cs_t h{};
  h.table = const_cast<uint8_t *>(img);
  h.table_size = size;
  h.type = type;
  Scratch s;
  ByteOut o{s.bytes, sizeof s.bytes};
  if (put(&h, o)) s.len = sizeof s.bytes - o.room;
  s.subst = h.substitutions != 0;
  return s;
}

void build_sb(const uint8_t *img, uint32_t size, uint16_t type, SbMaps &m) {
  Table t{img, size};
  bool ebcdic = type == QEN_CS_EBCDIC_SBCS;
  for (uint32_t c = 0; c < 0x800; c++) {
    Scratch s = run_put(img, size, type, [&](qen_cs_t *h, ByteOut &o) {
      return ebcdic ? enc_ebcdic_sbcs(t, h, o, c) : enc_sbcs(t, h, o, c);
    });
    m.from[c] = static_cast<uint16_t>(s.bytes[0] | (s.subst ? kSbSubst : 0));
  }
  for (unsigned b = 0; b < 256; b++) {
    uint8_t in = static_cast<uint8_t>(b);
    uint32_t code;
    if (ebcdic) dec_ebcdic_sbcs(t, &in, code);
    else dec_sbcs(t, &in, code);
    Scratch s = run_put(img, size, type, [&](qen_cs_t *h, ByteOut &o) { return put_utf8(o, h, code); });
    // A code of a 16-bit table writes one to three bytes.
    m.to_utf8[b] = s.bytes[0] | s.bytes[1] << 8 | s.bytes[2] << 16 | static_cast<uint32_t>(s.len) << 24 |
                   (s.subst ? kSbUtf8Subst : 0);
  }
}

void build_gb(const uint8_t *img, uint32_t size, GbMaps &m) {
  GbSection gb{};
  gb_section(img, size, &gb);
  for (uint32_t c = 0; c < 0x10000; c++) {
    m.from[c] = 0;
    if (c < 0x80 || is_surrogate(c)) continue;
    Scratch s = run_put(img, size, QEN_CS_GB18030,
                        [&](qen_cs_t *h, ByteOut &o) { return enc_gb18030(gb, h, o, c); });
    if (!s.subst && (s.len == 2 || s.len == 4))
      m.from[c] = s.bytes[0] | s.bytes[1] << 8 | s.bytes[2] << 16 | static_cast<uint32_t>(s.bytes[3]) << 24;
  }
  for (uint32_t v = 0; v < 0x10000; v++) {
    uint32_t code = gb_to_code(gb.to, v);
    m.to[v] = code < 0xFFFF && !is_surrogate(code) ? static_cast<uint16_t>(code) : kGbSlow;
  }
}

// The code of the character `in` (whole), or kMbSlow when converting it substitutes.
uint16_t mb_code(const Table &t, const uint8_t *in, size_t n) {
  uint32_t code = kUnmapped;
  dec_mbcs(t, in, n, code);
  return code < 0xFFFF && !is_surrogate(code) ? static_cast<uint16_t>(code) : kMbSlow;
}

void build_mb(const uint8_t *img, uint32_t size, MbMaps &m) {
  Table t{img, size};
  for (uint32_t c = 0; c < 0x10000; c++) {
    m.from[c] = 0;
    if (c < 0x80 || is_surrogate(c)) continue;
    Scratch s = run_put(img, size, QEN_CS_MBCS, [&](qen_cs_t *h, ByteOut &o) { return enc_mbcs(t, h, o, c); });
    if (!s.subst && s.len >= 1 && s.len <= 3)
      m.from[c] = s.bytes[0] | s.bytes[1] << 8 | s.bytes[2] << 16 | static_cast<uint32_t>(s.len) << 24;
  }
  m.lead3 = 0;
  for (unsigned b = 0; b < 256; b++) {
    unsigned len = t.byte_class(b);
    m.len[b] = b >= 0x80 && len <= 3 ? static_cast<uint8_t>(len) : 0;
    if (m.len[b] == 3 && !m.lead3) m.lead3 = static_cast<uint8_t>(b);
  }
  for (unsigned b = 0; b < 256; b++) {
    uint8_t in[3] = {static_cast<uint8_t>(b), 0, 0};
    m.to1[b] = m.len[b] == 1 ? mb_code(t, in, 1) : kMbSlow;
  }
  for (uint32_t v = 0; v < 0x10000; v++) {
    uint8_t two[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    m.to2[v] = m.len[two[0]] == 2 ? mb_code(t, two, 2) : kMbSlow;
    uint8_t three[3] = {m.lead3, two[0], two[1]};
    m.to3[v] = m.lead3 ? mb_code(t, three, 3) : kMbSlow;
  }
}

}  // namespace

size_t direct_maps_size(uint16_t type) {
  switch (type) {
    case QEN_CS_SBCS:
    case QEN_CS_EBCDIC_SBCS: return sizeof(SbMaps);
    case QEN_CS_GB18030: return sizeof(GbMaps);
    case QEN_CS_MBCS: return sizeof(MbMaps);
    default: return 0;
  }
}

bool attach_direct_maps(uint8_t **img, uint32_t size, uint16_t type) {
  size_t extra = direct_maps_size(type);
  if (!extra) return true;
  uint8_t *grown = static_cast<uint8_t *>(realloc(*img, direct_maps_offset(size) + extra));
  if (!grown) return false;
  *img = grown;
  void *maps = grown + direct_maps_offset(size);
  if (type == QEN_CS_GB18030) build_gb(grown, size, *static_cast<GbMaps *>(maps));
  else if (type == QEN_CS_MBCS) build_mb(grown, size, *static_cast<MbMaps *>(maps));
  else build_sb(grown, size, type, *static_cast<SbMaps *>(maps));
  return true;
}

}  // namespace qen
