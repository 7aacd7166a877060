/*
 * mktable_image.h - assembles a code-set table image for the table compiler.
 *
 * The image starts with the fixed header areas (qen_table.h); pages, tree nodes and prefix records
 * follow in the page area, which begins right after them. Identical pages are stored once.
 */
#ifndef QEN_MKTABLE_IMAGE_H
#define QEN_MKTABLE_IMAGE_H

#include <stdint.h>
#include <string.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../qen_table.h"

namespace qen_tools {

class Image {
 public:
  Image(const std::string &name, uint16_t type, uint16_t subtype = 0) : img_(qen::kTblMinSize, 0) {
    if (name.size() > 31) throw std::runtime_error("code-set name longer than 31 characters");
    set32(qen::kTblPageArea, qen::kTblMinSize);
    memcpy(&img_[qen::kTblMagic], "ucv", 3);
    memcpy(&img_[qen::kTblName], name.data(), name.size());
    set16(qen::kTblType, type);
    set16(qen::kTblSubtype, subtype);
    for (unsigned i = 0; i < 256; i++) {
      set16(qen::kTblFromIndex + 2 * i, qen::kUndefined);
      set16(qen::kTblToUcs + 2 * i, qen::kUndefined);
    }
  }

  void set8(uint32_t off, uint8_t v) { memcpy(at(off, 1), &v, 1); }
  void set16(uint32_t off, uint16_t v) { memcpy(at(off, 2), &v, 2); }
  void set32(uint32_t off, uint32_t v) { memcpy(at(off, 4), &v, 4); }
  uint32_t size() const { return static_cast<uint32_t>(img_.size()); }

  // Appends raw bytes at a 4-byte boundary; returns their offset.
  uint32_t append(const std::vector<uint8_t> &bytes) {
    img_.resize((img_.size() + 3) & ~size_t{3});
    uint32_t off = size();
    img_.insert(img_.end(), bytes.begin(), bytes.end());
    return off;
  }

  // Stores a page (or tree node) once and returns its page number.
  uint16_t page(const std::vector<uint8_t> &bytes) {
    std::string key(bytes.begin(), bytes.end());
    auto it = pages_.find(key);
    if (it != pages_.end()) return it->second;
    uint32_t number = (append(bytes) - qen::kTblMinSize) / qen::kPageUnit;
    if (number >= qen::kUndefined) throw std::runtime_error("page area too large");
    pages_.emplace(key, static_cast<uint16_t>(number));
    return static_cast<uint16_t>(number);
  }
  uint16_t page16(const std::vector<uint16_t> &values) {
    std::vector<uint8_t> bytes(values.size() * 2);
    memcpy(bytes.data(), values.data(), bytes.size());
    return page(bytes);
  }

  const std::vector<uint8_t> &bytes() const { return img_; }

 private:
  uint8_t *at(uint32_t off, uint32_t len) {
    if (off + len > img_.size()) throw std::out_of_range("table offset outside the image");
    return &img_[off];
  }

  std::vector<uint8_t> img_;
  std::map<std::string, uint16_t> pages_;  // page content -> number
};

}  // namespace qen_tools

#endif  // QEN_MKTABLE_IMAGE_H
