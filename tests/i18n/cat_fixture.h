// Catalogue fixtures for the tests: a private temporary directory, catalogue files written by the
// catalogue writer, and in-place changes of single records of a catalogue image.
#ifndef TESTS_I18N_CAT_FIXTURE_H
#define TESTS_I18N_CAT_FIXTURE_H

#include "catwriter.h"
#include "qen_catfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace catfix {

/* A fresh directory under the system's temporary directory, removed with its content at the end. */
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qencat.XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline std::string image(const std::vector<catw::Set> &sets) {
  std::string img;
  EXPECT_TRUE(catw::image(sets, &img));
  return img;
}

/* Writes bytes to path, creating its directory. */
inline void write(const std::string &path, const std::string &bytes) {
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir);
  std::string error;
  ASSERT_TRUE(catw::write_file(path, bytes, &error)) << error;
}

/* One set whose messages 1..n carry the given texts. */
inline catw::Set set_of(int32_t id, const std::vector<std::string> &texts) {
  catw::Set set{id, {}};
  for (size_t i = 0; i < texts.size(); ++i) set.messages.push_back({static_cast<int32_t>(i + 1), texts[i]});
  return set;
}

inline void order(MCHeaderT *r, bool host) { host ? ntoh_MCHeaderT(r) : hton_MCHeaderT(r); }
inline void order(MCSetTDisk *r, bool host) { host ? ntoh_MCSetTDisk(r) : hton_MCSetTDisk(r); }
inline void order(MCMsgTDisk *r, bool host) { host ? ntoh_MCMsgTDisk(r) : hton_MCMsgTDisk(r); }

/* Reads the record at offset in host order. */
template <typename Record>
Record read(const std::string &img, size_t offset) {
  Record rec;
  memcpy(&rec, img.data() + offset, sizeof rec);
  order(&rec, true);
  return rec;
}

/* Changes the record at offset through change(Record &) in host order. */
template <typename Record, typename Change>
void patch(std::string *img, size_t offset, Change change) {
  Record rec = read<Record>(*img, offset);
  change(rec);
  order(&rec, false);
  memcpy(img->data() + offset, &rec, sizeof rec);
}

/* Offset of the k-th set record (from 0) along the chain. */
inline size_t set_at(const std::string &img, int k) {
  int32_t offset = read<MCHeaderT>(img, 0).first_set;
  while (k-- > 0) offset = read<MCSetTDisk>(img, offset).next_set;
  return static_cast<size_t>(offset);
}

/* Offset of message record m (from 0) of the k-th set. */
inline size_t msg_at(const std::string &img, int k, int m) {
  return read<MCSetTDisk>(img, set_at(img, k)).msgs + m * sizeof(MCMsgTDisk);
}

}  // namespace catfix

#endif
