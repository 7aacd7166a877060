/*
 * qen_tblfile.cpp - search and loading of code-set table files and alias files.
 *
 * A table is looked up in QENDIR/codeset/, QENDIR/, BINDIR/../generic/codeset/ and finally as the
 * name itself (relative to the working directory, or the path unchanged); the first directory that
 * yields a table wins. A file that is not a table is an alias file naming another file in the same
 * directory; at most five files are opened for one lookup.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qen_int.h"
#include "qen_table.h"

namespace qen {

constexpr size_t kPathMax = 255;   // a combined path this long or longer is not tried
constexpr int kMaxFiles = 5;       // the named file and four aliases
constexpr int kAliasMax = 32;      // bytes of an alias name after conversion

bool is_table(const uint8_t *img, uint32_t size) {
  return size >= kTblMinSize && memcmp(img + kTblMagic, "ucv", 3) == 0;
}

uint16_t table_type(const uint8_t *img) {
  if (rd16(img + kTblSubtype) == kSubtypeEbcdicSbcs) return QEN_CS_EBCDIC_SBCS;
  return rd16(img + kTblType);
}

// Reads a whole file into a malloc'ed buffer; NULL on any failure.
static uint8_t *read_file(const char *path, uint32_t *size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  uint8_t *buf = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= UINT32_MAX) {
    size_t want = static_cast<size_t>(st.st_size);
    buf = static_cast<uint8_t *>(malloc(want ? want : 1));
    size_t got = 0;
    while (buf && got < want) {
      ssize_t n = read(fd, buf + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        free(buf);
        buf = nullptr;
        break;
      }
      got += static_cast<size_t>(n);
    }
    *size = static_cast<uint32_t>(want);
  }
  close(fd);
  return buf;
}

// The file name an alias file holds: its UTF-8 text in the default code set, without control
// characters and white space.
static std::string alias_target(const uint8_t *text, uint32_t size) {
  char conv[kAliasMax + 1];
  int n = qen_from_utf8(nullptr, reinterpret_cast<const char *>(text), static_cast<int>(size > 4096 ? 4096 : size),
                        conv, kAliasMax);
  std::string name;
  for (int i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(conv[i]);
    if (c > 0x20 && c != 0x7F) name += static_cast<char>(c);
  }
  return name;
}

// Tries prefix + name and follows aliases within the same directory.
static uint8_t *try_chain(const std::string &prefix, const char *name, uint32_t *size) {
  std::string path = prefix + name;
  std::string dir = path.substr(0, path.find_last_of('/') + 1);
  for (int i = 0; i < kMaxFiles; i++) {
    if (path.size() >= kPathMax) return nullptr;
    uint8_t *img = read_file(path.c_str(), size);
    if (!img) return nullptr;
    if (is_table(img, *size)) return img;
    std::string next = alias_target(img, *size);
    free(img);
    if (next.empty()) return nullptr;
    path = dir + next;
  }
  return nullptr;
}

uint8_t *find_table(const char *name, uint32_t *size) {
  std::string prefixes[3];
  int n = 0;
  const char *qendir = getenv("QENDIR");
  if (qendir && *qendir) {
    prefixes[n++] = std::string(qendir) + "/codeset/";
    prefixes[n++] = std::string(qendir) + "/";
  }
  const char *bindir = getenv("BINDIR");
  if (bindir && *bindir) prefixes[n++] = std::string(bindir) + "/../generic/codeset/";
  for (int i = 0; i < n; i++) {
    if (prefixes[i].size() + strlen(name) >= kPathMax) continue;
    if (uint8_t *img = try_chain(prefixes[i], name, size)) return img;
  }
  return try_chain("", name, size);
}

}  // namespace qen
