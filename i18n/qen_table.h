/*
 * qen_table.h - layout of code-set table images (internal).
 *
 * A table file is read whole into memory and used in little-endian order. The loader validates every
 * page, tree node, prefix record and GB18030 range that a converter of the table's type can reach
 * (qen_tblcheck.cpp), so the converters read the image without further checks. The table compiler in
 * tools/ writes images in this layout.
 */
#ifndef QEN_TABLE_H
#define QEN_TABLE_H

#include <stdint.h>
#include <string.h>

namespace qen {

constexpr uint32_t kTblMinSize = 1760;   // shorter files are alias files
constexpr uint32_t kTblPageArea = 0;     // u32: offset of the page area
constexpr uint32_t kTblMagic = 8;        // "ucv"
constexpr uint32_t kTblName = 16;        // char[32], NUL-terminated
constexpr uint32_t kTblGbSection = 38;   // u16: GB18030 section offset (inside the name field)
constexpr uint32_t kTblType = 48;        // u16
constexpr uint32_t kTblSubtype = 50;     // u16; 0x1100 makes the table EBCDIC single-byte
constexpr uint32_t kTblSubCode = 58;     // u16: the UCS-2 code whose proper mapping is the substitution byte
constexpr uint32_t kTblSubByte = 60;     // u8: the single-byte code set's substitution byte
constexpr uint32_t kTblFromIndex = 224;  // 256 x u16: from-UCS page per high byte of a UCS-2 code
constexpr uint32_t kTblToUcs = 736;      // 256 x u16: to-UCS entries, one per byte
constexpr uint32_t kTblClass = 1248;     // 256 x u8: byte classes (double-byte and multibyte)
constexpr uint16_t kSubtypeEbcdicSbcs = 0x1100;
constexpr uint16_t kUndefined = 0xFFFF;  // undefined entry in any table
constexpr uint32_t kPageUnit = 4;        // page number P lies at page area + 4 * P
constexpr uint32_t kPrefixRecord = 16;   // multibyte prefix record N lies at page area + 16 * N
constexpr uint32_t kPrefixMax = 14;      // prefix bytes in a record; its u16 length sits at offset 14

// Double-byte classes.
constexpr uint8_t kClassSingle = 1;
constexpr uint8_t kClassLead = 2;
// Multibyte class of a byte that starts no character.
constexpr uint8_t kClassInvalid = 255;

// GB18030 section: u32 offsets (in 16-bit elements of the array that starts at section + 32).
constexpr uint32_t kGbFromRanges = 0;
constexpr uint32_t kGbFromBuckets = 4;
constexpr uint32_t kGbFromCodes = 8;
constexpr uint32_t kGbToRanges = 16;
constexpr uint32_t kGbToBuckets = 20;
constexpr uint32_t kGbToCodes = 24;
constexpr uint32_t kGbArray = 32;
constexpr uint32_t kGbBuckets = 128;     // 512-value buckets over 0..0xFFFF
constexpr uint16_t kGbKindTable = 1;     // value at element base + (x - first) of the codes
constexpr uint16_t kGbKindLinear = 2;    // value base + (x - first)

inline uint16_t rd16(const uint8_t *p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline uint32_t rd32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Read-only view of a validated table image.
struct Table {
  const uint8_t *img;
  uint32_t size;

  uint32_t page_area() const { return rd32(img + kTblPageArea); }
  uint16_t from_index(unsigned hi) const { return rd16(img + kTblFromIndex + 2 * hi); }
  uint16_t to_ucs(unsigned b) const { return rd16(img + kTblToUcs + 2 * b); }
  uint8_t byte_class(unsigned b) const { return img[kTblClass + b]; }
  const uint8_t *page(uint16_t p) const { return img + page_area() + kPageUnit * p; }
  const uint8_t *prefix(uint16_t n) const { return img + page_area() + kPrefixRecord * n; }
};

}  // namespace qen

#endif  // QEN_TABLE_H
