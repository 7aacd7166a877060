/*
 * mktable_gb18030.cpp - builds the GB18030 table: index ranges in both directions.
 *
 * Index values number the two-byte characters from 1 (0x81 0x40) to 24066 (0xFE 0xFE) and the BMP
 * four-byte characters from 24067 (0x81 0x30 0x81 0x30) on. Both directions map between index values
 * and UCS-2 codes through ranges: a long run of consecutive values becomes a linear range, the rest
 * table ranges whose values sit in a codes array. Supplementary characters are computed, not stored.
 */
#include <string.h>

#include "../include/qen_cs.h"
#include "mktable_build.h"
#include "mktable_image.h"

namespace qen_tools {
namespace {

using qen::kUndefined;
constexpr uint32_t kLinearMin = 128;  // shorter runs stay in a table range: fewer ranges to walk
constexpr uint32_t kGapMax = 64;      // a table range bridges gaps this short with undefined entries

struct Ranges {
  std::vector<uint16_t> ranges;  // first, last, kind, base
  std::vector<uint16_t> buckets;
  std::vector<uint16_t> codes;
};

// Ranges over keys lo..hi of `vals` (kUndefined: unmapped, left out of every range).
Ranges make_ranges(const std::vector<uint16_t> &vals, uint32_t lo, uint32_t hi) {
  Ranges r;
  bool table_open = false;
  for (uint32_t k = lo; k <= hi;) {
    if (vals[k] == kUndefined) {
      uint32_t next = k;
      while (next <= hi && vals[next] == kUndefined) next++;
      if (table_open && next <= hi && next - k <= kGapMax) {
        r.ranges[r.ranges.size() - 3] = static_cast<uint16_t>(next - 1);
        r.codes.insert(r.codes.end(), next - k, kUndefined);
      } else {
        table_open = false;
      }
      k = next;
      continue;
    }
    uint32_t run = 1;
    while (k + run <= hi && vals[k + run] != kUndefined && vals[k + run] == vals[k] + run) run++;
    if (run >= kLinearMin) {
      r.ranges.insert(r.ranges.end(), {static_cast<uint16_t>(k), static_cast<uint16_t>(k + run - 1),
                                       qen::kGbKindLinear, vals[k]});
      table_open = false;
      k += run;
      continue;
    }
    if (!table_open) {
      r.ranges.insert(r.ranges.end(), {static_cast<uint16_t>(k), static_cast<uint16_t>(k), qen::kGbKindTable,
                                       static_cast<uint16_t>(r.codes.size())});
      table_open = true;
    }
    r.ranges[r.ranges.size() - 3] = static_cast<uint16_t>(k);  // extend the open table range
    r.codes.push_back(vals[k]);
    k++;
  }
  size_t count = r.ranges.size() / 4;
  for (uint32_t b = 0; b < qen::kGbBuckets; b++) {
    size_t first = 0;
    while (first < count && r.ranges[4 * first + 1] < b * 512) first++;
    r.buckets.push_back(static_cast<uint16_t>(first));
  }
  if (r.codes.size() >= kUndefined) throw std::runtime_error("GB18030 codes array too large");
  return r;
}

std::string index_bytes(uint32_t v) {
  if (v <= 24066) {
    uint32_t i = v - 1;
    return {static_cast<char>(0x81 + i / 191), static_cast<char>(0x40 + i % 191)};
  }
  uint32_t i = v - 24067;
  return {static_cast<char>(0x81 + i / 12600), static_cast<char>(0x30 + (i / 1260) % 10),
          static_cast<char>(0x81 + (i / 10) % 126), static_cast<char>(0x30 + i % 10)};
}

uint32_t bytes_index(const std::string &b) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[i])); };
  if (b.size() == 2) return (u(0) - 0x81) * 191 + (u(1) - 0x40) + 1;
  if (b.size() == 4) return (u(0) - 0x81) * 12600 + (u(1) - 0x30) * 1260 + (u(2) - 0x81) * 10 + (u(3) - 0x30) + 24067;
  return kUndefined;
}

}  // namespace

std::vector<uint8_t> build_gb18030(Oracle &o, const std::string &name) {
  if (name.size() > qen::kTblGbSection - qen::kTblName - 1) throw std::runtime_error("GB18030 table name too long");
  std::vector<uint16_t> to(0x10000, kUndefined), from(0x10000, kUndefined);
  for (uint32_t v = 1; v <= 65534; v++) {
    std::string b = index_bytes(v);
    uint32_t c;
    if (!(b.size() == 2 && static_cast<uint8_t>(b[1]) == 0x7F) && o.decode(b, c) && c < kUndefined)
      to[v] = static_cast<uint16_t>(c);
  }
  std::string b;
  for (uint32_t c = 0x80; c < 0xFFFF; c++) {
    if ((c >= 0xD800 && c <= 0xDFFF) || !o.encode(c, b)) continue;
    uint32_t v = bytes_index(b);
    if (v >= kUndefined) throw std::runtime_error("GB18030 character outside the index ranges");
    from[c] = static_cast<uint16_t>(v);
  }
  Ranges rf = make_ranges(from, 0x80, 0xFFFE), rt = make_ranges(to, 1, 65534);

  std::vector<uint16_t> arr;
  uint32_t header[8] = {};
  for (auto [slot, part] : {std::pair{0, &rf.ranges}, {1, &rf.buckets}, {2, &rf.codes}, {4, &rt.ranges},
                            {5, &rt.buckets}, {6, &rt.codes}}) {
    header[slot] = static_cast<uint32_t>(arr.size());
    arr.insert(arr.end(), part->begin(), part->end());
  }
  std::vector<uint8_t> section(qen::kGbArray + 2 * arr.size());
  memcpy(section.data(), header, sizeof header);
  memcpy(section.data() + qen::kGbArray, arr.data(), 2 * arr.size());

  Image img(name, QEN_CS_GB18030);
  uint32_t off = img.append(section);
  if (off > 0xFFFF) throw std::runtime_error("GB18030 section beyond 64 KiB");
  img.set16(qen::kTblGbSection, static_cast<uint16_t>(off));
  return img.bytes();
}

}  // namespace qen_tools
