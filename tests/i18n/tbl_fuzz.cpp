// Fuzz target of the table loader: every input is a table (or alias) file. Whatever loads must convert
// the input itself and a sample of every plane in both directions without reading outside the image.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qen_conv.h"
#include "qen_cs.h"

namespace {

std::string g_dir;

void remove_dir() {
  unlink((g_dir + "/table").c_str());
  rmdir(g_dir.c_str());
}

const std::string &table_path() {
  static std::string path;
  if (path.empty()) {
    char tmpl[] = "/tmp/qen_tbl_fuzz.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_dir = tmpl;
    atexit(remove_dir);
    path = g_dir + "/table";
  }
  return path;
}

// Every 61st code point of the BMP and a few beyond, as UTF-8 and as UCS-2.
const std::string &sample_utf8() {
  static std::string s;
  if (!s.empty()) return s;
  for (uint32_t c = 1; c < 0x110000; c += c < 0x10000 ? 61 : 0x1F01) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x80) s += static_cast<char>(c);
    else if (c < 0x800) s += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
      s += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
    else
      s += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return s;
}

void exercise(qen_cs_t *cs, const uint8_t *data, size_t size) {
  size = size < 4096 ? size : 4096;  // the input's first bytes as text in the table's code set
  std::vector<char> out(4 * size + 64);
  std::vector<qen_wchar_t> units(2 * size + 64);
  const char *text = reinterpret_cast<const char *>(data);
  qen_to_utf8(cs, text, static_cast<int>(size), out.data(), static_cast<int>(out.size()));
  qen_to_ucs2(cs, text, static_cast<int>(size), units.data(), static_cast<int>(units.size()));

  const std::string &u = sample_utf8();
  std::vector<char> enc(2 * u.size() + 16);
  int n = qen_from_utf8(cs, u.data(), static_cast<int>(u.size()), enc.data(), static_cast<int>(enc.size()));
  std::vector<qen_wchar_t> wide(u.size() + 1);
  int w = qen_to_ucs2(nullptr, u.data(), static_cast<int>(u.size()), wide.data(), static_cast<int>(wide.size()));
  qen_from_ucs2(cs, wide.data(), w, enc.data(), static_cast<int>(enc.size()));
  std::string round(enc.data(), static_cast<size_t>(n));
  qen_mbstowcs(cs, nullptr, round.c_str(), 0);
  for (size_t pos = 0; pos < 16 && pos < round.size(); pos++) qen_mbsbtype(cs, round.c_str(), pos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = fopen(table_path().c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  qen_set_def_cs(qen_cs_new("UTF8"));
  qen_cs_t *cs = qen_cs_new(table_path().c_str());
  if (cs) {
    exercise(cs, data, size);
    qen_cs_free(cs);
  }
  return 0;
}
