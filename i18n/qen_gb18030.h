/*
 * qen_gb18030.h - the GB18030 section of a table image (internal).
 *
 * The section is a header of u32 offsets followed by an array of u16 elements. Its six regions (from-UCS
 * ranges, buckets and codes, to-UCS ranges, buckets and codes) must lie in that order; each ends where
 * the next begins and the last at the end of the image, which gives every region its length.
 */
#ifndef QEN_GB18030_H
#define QEN_GB18030_H

#include "qen_table.h"

namespace qen {

struct GbRanges {
  const uint8_t *ranges;   // count ranges of four u16: first, last, kind, base
  uint32_t count;
  const uint8_t *buckets;  // kGbBuckets u16: first range to examine per 512 values
  const uint8_t *codes;    // ncodes u16
  uint32_t ncodes;

  // The range that holds `v`, or NULL. Ranges are examined from the bucket's first one while their
  // first value is not above `v`; the first whose last value is not below `v` decides.
  const uint8_t *find(uint32_t v) const {
    for (uint32_t r = rd16(buckets + 2 * (v >> 9)); r < count; r++) {
      const uint8_t *rg = ranges + 8 * r;
      if (rd16(rg) > v) break;
      if (rd16(rg + 2) >= v) return rg;
    }
    return nullptr;
  }
};

struct GbSection {
  GbRanges from;
  GbRanges to;
};

// Locates the section's regions; false when they are out of order, too short or outside the image.
inline bool gb_section(const uint8_t *img, uint32_t size, GbSection *gb) {
  uint32_t sec = rd16(img + kTblGbSection);
  if (uint64_t{sec} + kGbArray > size) return false;
  const uint8_t *h = img + sec;
  const uint8_t *arr = h + kGbArray;
  uint32_t total = (size - sec - kGbArray) / 2;
  uint32_t off[7] = {rd32(h + kGbFromRanges), rd32(h + kGbFromBuckets), rd32(h + kGbFromCodes),
                     rd32(h + kGbToRanges),   rd32(h + kGbToBuckets),   rd32(h + kGbToCodes), total};
  for (int i = 0; i < 6; i++)
    if (off[i] > off[i + 1]) return false;
  if (off[2] - off[1] < kGbBuckets || off[5] - off[4] < kGbBuckets) return false;
  gb->from = {arr + 2 * off[0], (off[1] - off[0]) / 4, arr + 2 * off[1], arr + 2 * off[2], off[3] - off[2]};
  gb->to = {arr + 2 * off[3], (off[4] - off[3]) / 4, arr + 2 * off[4], arr + 2 * off[5], off[6] - off[5]};
  return true;
}

}  // namespace qen

#endif  // QEN_GB18030_H
