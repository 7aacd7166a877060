/*
 * qen_direct.h - direct lookup maps of a loaded table image (internal).
 *
 * The table format reaches a character through a page index, a tree of nodes, a prefix record or a
 * GB18030 range search. For the common characters the UTF-8 converters instead read one entry of a direct map that
 * the loader derives from the image once, when the handle is opened (qen_handle.cpp), and stores
 * behind the image in the same allocation: table_size still counts the image alone, the maps are
 * freed with it and a duplicate handle shares them with its original.
 *
 * Every entry is what the one-character decoders and encoders of qen_codec.h give for its character,
 * found by running them at build time, so a converter that reads the map writes the same bytes and
 * counts the same substitutions. An entry a map cannot express is "slow": the converter then takes
 * the one-character path for that character.
 */
#ifndef QEN_DIRECT_H
#define QEN_DIRECT_H

#include <stddef.h>
#include <stdint.h>

namespace qen {

// Single-byte and EBCDIC single-byte code sets.
struct SbMaps {
  // Code below 0x800 -> the code-set byte, plus kSbSubst when it is a counted substitution.
  uint16_t from[0x800];
  // Code-set byte -> its UTF-8 bytes (first byte lowest) in bits 0-23 and their number in bits 24-25,
  // plus kSbSubst << 23 when it is a counted substitution.
  uint32_t to_utf8[256];
};
constexpr uint16_t kSbSubst = 0x100;
constexpr uint32_t kSbUtf8Subst = uint32_t{kSbSubst} << 23;

// GB18030.
struct GbMaps {
  // BMP code -> its two or four bytes (first byte lowest; a second byte below 0x40 makes it four), or
  // 0 (slow) for ASCII, substitutions and single-byte results.
  uint32_t from[0x10000];
  // Two-byte and four-byte index value -> its BMP code, or kGbSlow for substitutions.
  uint16_t to[0x10000];
};
constexpr uint16_t kGbSlow = 0xFFFF;

// Multibyte code sets (Shift-JIS, EUC-JP and the like).
struct MbMaps {
  // BMP code -> its one to three bytes (first byte lowest) in bits 0-23 and their number in bits 24-25,
  // or 0 (slow) for ASCII, substitutions and longer results.
  uint32_t from[0x10000];
  // Lead byte << 8 | trail byte of a two-byte character -> its BMP code, or kMbSlow.
  uint16_t to2[0x10000];
  // Second byte << 8 | third byte of a three-byte character that starts with lead3 -> its BMP code,
  // or kMbSlow. Three-byte characters of any other lead byte take the slow path.
  uint16_t to3[0x10000];
  // Byte -> the BMP code of the one-byte character it is, or kMbSlow.
  uint16_t to1[256];
  // Byte -> the length of the character it starts (the table's class), 0 for ASCII and invalid bytes.
  uint8_t len[256];
  uint8_t lead3;
};
constexpr uint16_t kMbSlow = 0xFFFF;

// Bytes that the maps of a table of `type` take (0: the type has none).
size_t direct_maps_size(uint16_t type);

// Offset of the maps behind an image of `size` bytes.
inline size_t direct_maps_offset(uint32_t size) { return (size_t{size} + 15) & ~size_t{15}; }

// Grows the malloc'ed, validated image *img to hold its maps and builds them; false (the image left
// as it was) when memory runs out.
bool attach_direct_maps(uint8_t **img, uint32_t size, uint16_t type);

template <class Maps>
inline const Maps &direct_maps(const void *img, uint32_t size) {
  return *reinterpret_cast<const Maps *>(static_cast<const uint8_t *>(img) + direct_maps_offset(size));
}

}  // namespace qen

#endif  // QEN_DIRECT_H
