/*
 * Loading of catalogue files: the header and the set chain when a catalogue is opened, a set's messages
 * and texts on its first lookup.
 *
 * Catalogue files come from outside the program, so everything derived from one is checked before use:
 * every offset and length against the file's size, the set chain against loops, the ids against their
 * ascending order, every text offset against the set's text data, texts against running into each other.
 * A file or set that fails a check is refused as a whole; nothing is read out of bounds.
 */
#include "qen_cat_int.h"
#include "qen_conv.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/* Reads exactly len bytes at offset; false on a short read or an error. */
bool read_at(int fd, int64_t offset, void *buf, size_t len) {
  char *p = static_cast<char *>(buf);
  while (len > 0) {
    ssize_t n = pread(fd, p, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

constexpr int64_t kSetSize = sizeof(MCSetTDisk);
constexpr int64_t kMsgSize = sizeof(MCMsgTDisk);
/* Largest text data of a set: its texts get 2 * length + 1 bytes of room, which must fit an int. */
constexpr int64_t kMaxDataLen = (INT_MAX - 1) / 2;

/* True when [offset, offset + len) lies inside a file of the given size. */
bool inside(int64_t offset, int64_t len, int64_t size) {
  return offset >= 0 && len >= 0 && offset <= size && len <= size - offset;
}

bool valid_header(const MCHeaderT &h, int64_t size) {
  return memcmp(h.magic, QEN_CAT_MAGIC, QEN_CAT_MAGIC_LEN) == 0 && h.major == QEN_CAT_MAJOR &&
         h.num_sets > 0 && h.num_sets * kSetSize <= size;
}

/* A valid set record whose areas lie in the file and whose id follows the previous valid one. */
bool valid_set(const MCSetTDisk &s, int32_t prev_id, int64_t size) {
  return s.set_id > prev_id && s.num_msgs >= 0 &&
         inside(s.msgs, s.num_msgs * kMsgSize, size) &&
         inside(s.data, s.data_len, size) && s.data_len <= kMaxDataLen;
}

/* Follows the set chain and collects the valid sets. Fails when the chain loops, leaves the file, or
 * ends before the header's number of valid sets is reached. A loop is caught by Brent's method: the
 * offset reached after 1, 2, 4, 8, ... steps is saved, and the chain meets it again within a loop. A
 * chain longer than the number of records the file can hold has overlapping records and fails too. */
bool read_sets(int fd, const MCHeaderT &h, int64_t size, std::vector<qen_cat_set> *sets) {
  int32_t offset = h.first_set, saved = -1, prev_id = 0;
  int64_t steps = 0, next_save = 1;
  while (static_cast<int32_t>(sets->size()) < h.num_sets) {
    if (offset == saved || !inside(offset, kSetSize, size) || ++steps > size / kSetSize) return false;
    MCSetTDisk rec;
    if (!read_at(fd, offset, &rec, sizeof rec)) return false;
    ntoh_MCSetTDisk(&rec);
    if (rec.invalid == 0) {
      if (!valid_set(rec, prev_id, size)) return false;
      prev_id = rec.set_id;
      sets->push_back(qen_cat_set{rec, nullptr});
    }
    if (steps == next_save) {
      saved = offset;
      next_save *= 2;
    }
    offset = rec.next_set;
  }
  return true;
}

using CatPtr = std::unique_ptr<qen_cat, decltype(&qen_cat_free)>;

qen_cat_t *load_file(const char *path, int flags) {
  CatPtr cat(new qen_cat{flags, -1, 0, {}}, qen_cat_free);
  cat->fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  MCHeaderT h;
  if (cat->fd < 0 || fstat(cat->fd, &st) != 0 || !read_at(cat->fd, 0, &h, sizeof h)) return nullptr;
  ntoh_MCHeaderT(&h);
  cat->file_size = st.st_size;
  if (!valid_header(h, cat->file_size) || !read_sets(cat->fd, h, cat->file_size, &cat->sets)) return nullptr;
  return cat.release();
}

/* Checks a set's message records against its text data: ascending ids from 1, every text starting inside
 * the data, and no text running into another (so shared or overlapping offsets are refused). The data
 * block carries a NUL after its last byte, so every text ends inside the block. */
bool valid_messages(const std::vector<MCMsgTDisk> &recs, const char *data, int32_t data_len) {
  int32_t prev_id = 0;
  for (const MCMsgTDisk &m : recs) {
    if (m.msg_id <= prev_id || m.offset < 0 || m.offset >= data_len) return false;
    prev_id = m.msg_id;
  }
  std::vector<int32_t> starts;
  starts.reserve(recs.size());
  for (const MCMsgTDisk &m : recs) starts.push_back(m.offset);
  std::sort(starts.begin(), starts.end());
  for (size_t i = 1; i < starts.size(); ++i)
    if (starts[i - 1] + static_cast<int64_t>(strlen(data + starts[i - 1])) >= starts[i]) return false;
  return true;
}

/* Reads and checks a set, then builds its block: the message entries, the text data with a NUL forced
 * after it, and the converted-text and scratch areas. Texts do not overlap and each ends at the latest on
 * the forced NUL, so the per-message room of 2 * length + 1 bytes adds up to at most 2 * (data_len + 1)
 * in each area. */
int load_set(qen_cat_t *cat, qen_cat_set *set) {
  const MCSetTDisk &rec = set->rec;
  std::vector<MCMsgTDisk> recs(static_cast<size_t>(rec.num_msgs));
  if (!recs.empty() && !read_at(cat->fd, rec.msgs, recs.data(), recs.size() * sizeof(MCMsgTDisk))) return -1;
  for (MCMsgTDisk &m : recs) ntoh_MCMsgTDisk(&m);

  const size_t head = recs.size() * sizeof(qen_cat_msg);
  const size_t data_room = static_cast<size_t>(rec.data_len) + 1;
  std::unique_ptr<char, decltype(&free)> block(static_cast<char *>(malloc(head + 5 * data_room)), free);
  if (!block) return -1;
  char *data = block.get() + head;
  if (rec.data_len > 0 && !read_at(cat->fd, rec.data, data, static_cast<size_t>(rec.data_len))) return -1;
  data[rec.data_len] = '\0';
  if (!valid_messages(recs, data, rec.data_len)) return -1;

  auto *msgs = reinterpret_cast<qen_cat_msg *>(block.get());
  char *local = data + data_room;
  char *scratch = local + 2 * data_room;
  for (size_t i = 0; i < recs.size(); ++i) {
    const char *text = data + recs[i].offset;
    const size_t room = 2 * strlen(text) + 1;
    msgs[i] = qen_cat_msg{recs[i].msg_id, text, local, scratch};
    qen_from_utf8(nullptr, text, -1, local, static_cast<int>(room));
    local += room;
    scratch += room;
  }
  set->msgs = reinterpret_cast<qen_cat_msg *>(block.release());
  return 0;
}

}  // namespace

int qen_cat_load_set(qen_cat_t *cat, qen_cat_set *set) {
  try {
    return load_set(cat, set);
  } catch (const std::bad_alloc &) {
    return -1;
  }
}

qen_cat_t *qen_cat_load_file(const char *path, int flags) {
  try {
    return load_file(path, flags);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void qen_cat_free(qen_cat_t *cat) {
  if (cat == nullptr) return;
  if (cat->fd >= 0) close(cat->fd);
  for (qen_cat_set &set : cat->sets) free(set.msgs);
  delete cat;
}
