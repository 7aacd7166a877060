/*
 * mktable_build.cpp - builds the table image of each code-set type from iconv's mappings.
 *
 * The to-UCS side is read by decoding every byte sequence the type can start; the from-UCS side by
 * encoding every BMP code point. EBCDIC tables take the newline rules of the built-in EBCDIC table
 * (0x15 and 0x25 read as U+000A, U+000A writes 0x15, U+0085 has no mapping), so a table and the
 * built-in table never disagree.
 */
#include "mktable_build.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "../include/qen_cs.h"
#include "mktable_image.h"

namespace qen_tools {

using qen::kUndefined;
constexpr uint16_t U = kUndefined;

namespace {

std::string bytes_of(std::initializer_list<unsigned> list) {
  std::string s;
  for (unsigned b : list) s += static_cast<char>(b);
  return s;
}

bool decode16(Oracle &o, const std::string &bytes, uint16_t &code) {
  uint32_t c;
  if (!o.decode(bytes, c) || c >= U) return false;
  code = static_cast<uint16_t>(c);
  return true;
}

// Encodes every BMP code point but the surrogates.
template <class F>
void for_each_encoding(Oracle &o, F f) {
  std::string bytes;
  for (uint32_t c = 0; c < 0xFFFF; c++)
    if ((c < 0xD800 || c > 0xDFFF) && o.encode(c, bytes)) f(c, bytes);
}

// Writes the from-UCS page index over 256-entry pages of `width` bytes; pages without any mapping
// stay undefined.
void from_pages(Image &img, const std::vector<uint16_t> &from, unsigned width) {
  for (unsigned hi = 0; hi < 256; hi++) {
    std::vector<uint8_t> page(256 * width);
    bool any = false;
    for (unsigned lo = 0; lo < 256; lo++) {
      uint16_t v = from[hi << 8 | lo];
      any |= v != U;
      if (width == 1) page[lo] = static_cast<uint8_t>(v);
      else memcpy(&page[2 * lo], &v, 2);
    }
    if (any) img.set16(qen::kTblFromIndex + 2 * hi, img.page(page));
  }
}

uint16_t pair(const std::string &b, size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[i]) << 8 | static_cast<uint8_t>(b[i + 1]));
}

// A tree node or page of 16-bit entries over the byte values that have one (count, first, entries).
std::vector<uint16_t> node(const std::vector<uint16_t> &by_byte) {
  unsigned first = 256, last = 0;
  for (unsigned x = 0; x < 256; x++)
    if (by_byte[x] != U) first = std::min(first, x), last = x;
  if (first == 256) return {};
  std::vector<uint16_t> n{static_cast<uint16_t>(last - first + 1), static_cast<uint16_t>(first)};
  n.insert(n.end(), by_byte.begin() + first, by_byte.begin() + last + 1);
  return n;
}

std::vector<uint8_t> build_single(Oracle &o, const std::string &name, bool ebcdic) {
  Image img(name, ebcdic ? QEN_CS_EBCDIC_SBCS : QEN_CS_SBCS, ebcdic ? qen::kSubtypeEbcdicSbcs : 0);
  uint8_t subst = ebcdic ? 0x6F : 0x3F;
  img.set16(qen::kTblSubCode, '?');
  img.set8(qen::kTblSubByte, subst);
  for (unsigned b = 0; b < 256; b++) {
    uint16_t c = U;
    decode16(o, bytes_of({b}), c);
    if (ebcdic && (b == 0x15 || b == 0x25)) c = 0x0A;
    img.set16(qen::kTblToUcs + 2 * b, c);
  }
  std::vector<uint16_t> from(0x10000, subst);
  for_each_encoding(o, [&](uint32_t c, const std::string &b) {
    if (b.size() == 1) from[c] = static_cast<uint8_t>(b[0]);
  });
  if (ebcdic) from[0x0A] = 0x15, from[0x85] = subst;
  from_pages(img, from, 1);
  return img.bytes();
}

std::vector<uint8_t> build_double(Oracle &o, const std::string &name) {
  Image img(name, QEN_CS_DBCS);
  std::vector<uint16_t> single(256, U);
  for (unsigned b = 0x80; b < 256; b++) {
    if (decode16(o, bytes_of({b}), single[b])) {
      img.set8(qen::kTblClass + b, qen::kClassSingle);
      continue;
    }
    std::vector<uint16_t> page(256, U);
    bool lead = false;
    for (unsigned x = 0; x < 256; x++) lead |= decode16(o, bytes_of({b, x}), page[x]);
    if (!lead) continue;
    img.set8(qen::kTblClass + b, qen::kClassLead);
    img.set16(qen::kTblToUcs + 2 * b, img.page16(page));
  }
  img.set16(qen::kTblToUcs, img.page16(single));
  std::vector<uint16_t> from(0x10000, U);
  for_each_encoding(o, [&](uint32_t c, const std::string &b) {
    if (b.size() == 1) from[c] = static_cast<uint8_t>(b[0]);
    if (b.size() == 2) from[c] = pair(b, 0);
  });
  from_pages(img, from, 2);
  return img.bytes();
}

std::vector<uint8_t> build_multi(Oracle &o, const std::string &name) {
  Image img(name, QEN_CS_MBCS);
  // From-UCS entries first: their prefix records must open the page area (record N at 16 * N).
  std::map<std::string, uint16_t> prefixes{{"", 0}};
  std::vector<uint16_t> prefix_of(0x10000, U), last_of(0x10000, U);
  for_each_encoding(o, [&](uint32_t c, const std::string &b) {
    if (b.size() == 1) {
      prefix_of[c] = 0, last_of[c] = static_cast<uint8_t>(b[0]);
      return;
    }
    size_t plen = b.size() - 2;
    if (b.size() < 2 || plen > qen::kPrefixMax) throw std::runtime_error("character longer than 16 bytes");
    auto it = prefixes.emplace(std::string(b, 0, plen), static_cast<uint16_t>(prefixes.size())).first;
    prefix_of[c] = it->second, last_of[c] = pair(b, plen);
  });
  std::vector<std::string> records(prefixes.size());
  for (const auto &[prefix, n] : prefixes) records[n] = prefix;
  for (const std::string &p : records) {
    std::vector<uint8_t> rec(qen::kPrefixRecord);
    std::copy(p.begin(), p.end(), rec.begin());
    rec[qen::kPrefixMax] = static_cast<uint8_t>(p.size());
    img.append(rec);
  }
  for (unsigned hi = 0; hi < 256; hi++) {
    std::vector<uint16_t> page(512);
    bool any = false;
    for (unsigned lo = 0; lo < 256; lo++) {
      page[2 * lo] = prefix_of[hi << 8 | lo], page[2 * lo + 1] = last_of[hi << 8 | lo];
      any |= page[2 * lo + 1] != U;
    }
    if (any) img.set16(qen::kTblFromIndex + 2 * hi, img.page16(page));
  }

  // To-UCS: byte classes give the character length; lead bytes root a tree of one or two levels.
  for (unsigned b = 0x80; b < 256; b++) {
    uint16_t c;
    if (decode16(o, bytes_of({b}), c)) {
      img.set8(qen::kTblClass + b, 1);
      img.set16(qen::kTblToUcs + 2 * b, c);
      continue;
    }
    std::vector<uint16_t> two(256, U);
    for (unsigned x = 0; x < 256; x++) decode16(o, bytes_of({b, x}), two[x]);
    std::vector<uint16_t> root = node(two);
    unsigned len = 2;
    if (root.empty()) {
      std::vector<uint16_t> three(256, U);
      for (unsigned x = 0; x < 256; x++) {
        std::vector<uint16_t> leaf(256, U);
        for (unsigned y = 0x80; y < 256; y++) decode16(o, bytes_of({b, x, y}), leaf[y]);
        std::vector<uint16_t> n = node(leaf);
        if (!n.empty()) three[x] = img.page16(n);
      }
      root = node(three);
      len = 3;
    }
    img.set8(qen::kTblClass + b, root.empty() ? qen::kClassInvalid : static_cast<uint8_t>(len));
    if (!root.empty()) img.set16(qen::kTblToUcs + 2 * b, img.page16(root));
  }
  return img.bytes();
}

std::vector<uint8_t> build_ebcdic_double(Oracle &o, const std::string &name) {
  Image img(name, QEN_CS_EBCDIC_DBCS);
  std::vector<uint16_t> single(256, U);
  for (unsigned b = 0; b < 256; b++)
    if (b != 0x0E && b != 0x0F) decode16(o, bytes_of({b}), single[b]);
  single[0x15] = single[0x25] = 0x0A;
  img.set16(qen::kTblToUcs, img.page16(single));
  for (unsigned b = 0x40; b < 0xFF; b++) {
    std::vector<uint16_t> page(256, U);
    bool any = false;
    for (unsigned x = 0; x < 256; x++) any |= decode16(o, bytes_of({0x0E, b, x, 0x0F}), page[x]);
    if (any) img.set16(qen::kTblToUcs + 2 * b, img.page16(page));
  }
  std::vector<uint16_t> from(0x10000, U);
  for_each_encoding(o, [&](uint32_t c, const std::string &b) {
    if (b.size() == 1) from[c] = static_cast<uint8_t>(b[0]);
    if (b.size() == 4 && b[0] == 0x0E && b[3] == 0x0F) from[c] = pair(b, 1);
  });
  from[0x85] = U;
  from_pages(img, from, 2);
  return img.bytes();
}

}  // namespace

std::vector<uint8_t> build_table(const std::string &kind, Oracle &o, const std::string &name) {
  if (kind == "sbcs") return build_single(o, name, false);
  if (kind == "ebcdic") return build_single(o, name, true);
  if (kind == "dbcs") return build_double(o, name);
  if (kind == "mbcs") return build_multi(o, name);
  if (kind == "ebcdic-dbcs") return build_ebcdic_double(o, name);
  if (kind == "gb18030") return build_gb18030(o, name);
  throw std::runtime_error("unknown table kind " + kind);
}

}  // namespace qen_tools
