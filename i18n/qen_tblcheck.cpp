/*
 * qen_tblcheck.cpp - validation of table images at load.
 *
 * A table file is outside input: before a handle is made, every page number, tree node, prefix record
 * and GB18030 range that the converters of the table's type can reach is checked against the image's
 * size. A broken image is refused, so the converters can read the image without checks.
 */
#include <unordered_set>

#include "qen_gb18030.h"
#include "qen_int.h"
#include "qen_table.h"

namespace qen {
namespace {

struct Check {
  const uint8_t *img;
  uint32_t size;
  uint32_t area;  // page-area offset

  bool span(uint64_t off, uint64_t len) const { return off <= size && len <= size - off; }
  // A page number is either undefined or names `bytes` bytes inside the image.
  bool page(uint16_t p, uint32_t bytes) const {
    return p == kUndefined || span(area + uint64_t{kPageUnit} * p, bytes);
  }
  bool from_pages(uint32_t bytes) const {
    Table t{img, size};
    for (unsigned hi = 0; hi < 256; hi++)
      if (!page(t.from_index(hi), bytes)) return false;
    return true;
  }
};

bool check_single(const Check &c) { return c.from_pages(256); }

// Double-byte and EBCDIC double-byte: 512-byte pages; entry 0 and every lead byte name to-UCS pages.
bool check_double(const Check &c, bool ebcdic) {
  Table t{c.img, c.size};
  if (!c.from_pages(512) || !c.page(t.to_ucs(0), 512)) return false;
  for (unsigned b = 1; b < 256; b++) {
    bool lead = ebcdic ? (b >= 0x40 && b != 0xFF) : t.byte_class(b) == kClassLead;
    if (lead && !c.page(t.to_ucs(b), 512)) return false;
  }
  return true;
}

// A multibyte tree node `n` with `levels` bytes still to read: its header and entries lie inside the
// image, and while more than one byte remains its entries are nodes too (0xFFFF ends the walk).
bool check_node(const Check &c, uint16_t n, unsigned levels, std::unordered_set<uint32_t> &seen) {
  if (n == kUndefined || !seen.insert(uint32_t{n} << 8 | levels).second) return true;
  uint64_t off = c.area + uint64_t{kPageUnit} * n;
  if (!c.span(off, 4)) return false;
  uint16_t count = rd16(c.img + off);
  if (!c.span(off + 4, 2ull * count)) return false;
  if (levels > 1)
    for (unsigned i = 0; i < count; i++)
      if (!check_node(c, rd16(c.img + off + 4 + 2 * i), levels - 1, seen)) return false;
  return true;
}

bool check_multi(const Check &c) {
  Table t{c.img, c.size};
  if (!c.from_pages(1024)) return false;
  for (unsigned hi = 0; hi < 256; hi++) {
    uint16_t p = t.from_index(hi);
    if (p == kUndefined) continue;
    const uint8_t *page = t.page(p);
    for (unsigned lo = 0; lo < 256; lo++) {
      uint16_t prefix = rd16(page + 4 * lo), last = rd16(page + 4 * lo + 2);
      if (last <= 0xFF || prefix == kUndefined) continue;
      uint64_t rec = c.area + uint64_t{kPrefixRecord} * prefix;
      if (!c.span(rec, kPrefixRecord) || rd16(c.img + rec + kPrefixMax) > kPrefixMax) return false;
    }
  }
  std::unordered_set<uint32_t> seen;
  for (unsigned b = 0x80; b < 256; b++) {
    unsigned len = t.byte_class(b);
    if (len >= 2 && len != kClassInvalid && !check_node(c, t.to_ucs(b), len - 1, seen)) return false;
  }
  return true;
}

bool check_ranges(const GbRanges &r) {
  for (unsigned i = 0; i < kGbBuckets; i++)
    if (rd16(r.buckets + 2 * i) > r.count) return false;
  for (uint32_t i = 0; i < r.count; i++) {
    const uint8_t *rg = r.ranges + 8 * i;
    uint16_t first = rd16(rg), last = rd16(rg + 2), kind = rd16(rg + 4), base = rd16(rg + 6);
    if (kind == kGbKindTable && last >= first && uint32_t{base} + (last - first) >= r.ncodes) return false;
  }
  return true;
}

bool check_gb18030(const Check &c) {
  GbSection gb;
  return gb_section(c.img, c.size, &gb) && check_ranges(gb.from) && check_ranges(gb.to);
}

}  // namespace

bool table_valid(const uint8_t *img, uint32_t size, uint16_t type) {
  Check c{img, size, rd32(img + kTblPageArea)};
  if (c.area > size) return false;
  switch (type) {
    case QEN_CS_SBCS:
    case QEN_CS_EBCDIC_SBCS: return check_single(c);
    case QEN_CS_DBCS: return check_double(c, false);
    case QEN_CS_EBCDIC_DBCS: return check_double(c, true);
    case QEN_CS_MBCS: return check_multi(c);
    case QEN_CS_GB18030: return check_gb18030(c);
    default: return true;  // UTF-8 and pass-through read nothing from the table
  }
}

}  // namespace qen
