// ring_reader.cpp: takes records out of the shared-memory log ring (see ring_reader.h).
//
// Records are written by the handler as big-endian fields: total length, version, level, logger
// name, time (two words), text, function, and the source file with its line only when there is a
// file. A record may wrap around the end of the ring data.
#include "ring_reader.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "cx_shmem.h"

struct RingReader {
  CxShMem ring;
  std::string name;
};

namespace {

constexpr uint32_t kFixedPart = 36;  // length, version, level, name length, time, text, function, file lengths

// Copies n bytes starting at offset from, wrapping around the end of the data.
void copyOut(const CxShMem &ring, uint32_t from, uint32_t n, unsigned char *out) {
  const auto *data = reinterpret_cast<const unsigned char *>(CxShMemGetAddress(&ring));
  uint32_t size = static_cast<uint32_t>(CxShMemGetSize(&ring));
  for (uint32_t i = 0; i < n; ++i) out[i] = data[(from + i) % size];
}

class Cursor {
 public:
  explicit Cursor(const std::vector<unsigned char> &bytes) : bytes_(bytes) {}
  bool word(uint32_t *value) {
    if (bytes_.size() - pos_ < 4) return false;
    *value = static_cast<uint32_t>(bytes_[pos_]) << 24 | static_cast<uint32_t>(bytes_[pos_ + 1]) << 16 |
             static_cast<uint32_t>(bytes_[pos_ + 2]) << 8 | bytes_[pos_ + 3];
    pos_ += 4;
    return true;
  }
  bool text(std::string *value) {
    uint32_t n;
    if (!word(&n) || bytes_.size() - pos_ < n) return false;
    value->assign(reinterpret_cast<const char *>(bytes_.data()) + pos_, n);
    pos_ += n;
    return true;
  }
  bool atEnd() const { return pos_ == bytes_.size(); }

 private:
  const std::vector<unsigned char> &bytes_;
  size_t pos_ = 0;
};

bool decode(const std::vector<unsigned char> &bytes, RingRecord *rec) {
  Cursor c(bytes);
  uint32_t length, level, hi, lo;
  if (!c.word(&length) || !c.word(&rec->version) || !c.word(&level) || !c.text(&rec->loggerName) || !c.word(&hi) ||
      !c.word(&lo) || !c.text(&rec->text) || !c.text(&rec->function) || !c.text(&rec->file))
    return false;
  rec->level = static_cast<int32_t>(level);
  rec->timeMillis = static_cast<int64_t>(static_cast<uint64_t>(hi) << 32 | lo);
  // The line follows only when the event had a source file; the total length tells.
  uint32_t line = 0;
  rec->hasSource = !c.atEnd();
  if (rec->hasSource && !c.word(&line)) return false;
  rec->line = static_cast<int32_t>(line);
  return c.atEnd();
}

}  // namespace

RingReader *ring_reader_open(const char *name, int size) {
  auto *reader = new RingReader;
  reader->name = name;
  if (CxShMemCreate(name, size, &reader->ring) != 0) {
    delete reader;
    return nullptr;
  }
  return reader;
}

int ring_reader_next(RingReader *reader, RingRecord *record) {
  CxShMem &ring = reader->ring;
  uint32_t size = static_cast<uint32_t>(CxShMemGetSize(&ring));
  uint32_t r = CxShMemGetReadOffset(&ring);
  uint32_t w = CxShMemGetWriteOffset(&ring);
  if (r == w) return 0;
  uint32_t used = w > r ? w - r : w + size - r;
  unsigned char head[4];
  std::vector<unsigned char> bytes;
  if (r < size && w < size && used >= kFixedPart) {
    copyOut(ring, r, 4, head);
    uint32_t length = static_cast<uint32_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
    if (length >= kFixedPart && length <= used) {
      bytes.resize(length);
      copyOut(ring, r, length, bytes.data());
      if (decode(bytes, record)) {
        CxShMemSetReadOffset(&ring, (r + length) % size);
        return 1;
      }
    }
  }
  CxShMemSetReadOffset(&ring, w < size ? w : 0);
  return -1;
}

void ring_reader_close(RingReader *reader) {
  if (reader == nullptr) return;
  CxShMemDestroy(&reader->ring);
  unlink(("/tmp/" + reader->name).c_str());
  delete reader;
}
