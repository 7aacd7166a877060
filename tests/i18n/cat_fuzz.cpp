// libFuzzer target of the catalogue loader: each input is a catalogue file, opened by path and read
// through every lookup form. The file is a memory file reached through /proc, so runs leave nothing
// behind; the catalogue is closed fully each time so the next input is loaded anew.
#include "qen_cat.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int fd = memfd_create("catalogue", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  qen_cat_t *cat = qen_catopen(path.c_str(), 0, nullptr);
  if (cat == nullptr) return 0;
  qen_cs_t *utf8 = qen_cs_new("UTF8");
  for (int set = 0; set <= 3; ++set) {
    for (int msg = 0; msg <= 200; ++msg) {
      qen_catgets(cat, set, msg, "", nullptr);
      qen_catgets(cat, set, msg, "", utf8);
    }
  }
  qen_catclose_fully(cat);
  return 0;
}
