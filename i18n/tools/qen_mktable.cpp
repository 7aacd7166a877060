/*
 * qen_mktable.cpp - the table compiler: writes code-set table images and alias files.
 *
 *   qen_mktable KIND ICONV-NAME TABLE-NAME OUTPUT   a table of KIND (sbcs, ebcdic, dbcs, mbcs,
 *                                                   ebcdic-dbcs, gb18030) from iconv's mappings
 *   qen_mktable alias TARGET OUTPUT                 an alias file naming TARGET
 *
 * TABLE-NAME is the code-set name stored in the table; the library finds a table by the file name,
 * which is the normalised code-set name (ISO-8859-1 -> ISO88591). A development tool: the tests and
 * benchmarks generate their tables with it at build time.
 */
#include <stdio.h>

#include <exception>
#include <fstream>

#include "mktable_build.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: qen_mktable sbcs|ebcdic|dbcs|mbcs|ebcdic-dbcs|gb18030 ICONV-NAME TABLE-NAME OUTPUT\n"
          "       qen_mktable alias TARGET OUTPUT\n");
  return 2;
}

bool write_file(const char *path, const void *data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "alias") {
    std::string text = std::string(argv[2]) + "\n";
    return write_file(argv[3], text.data(), text.size()) ? 0 : 1;
  }
  if (argc != 5) return usage();
  qen_tools::Oracle oracle(argv[2]);
  if (!oracle.ok()) {
    fprintf(stderr, "qen_mktable: iconv does not know %s\n", argv[2]);
    return 1;
  }
  try {
    std::vector<uint8_t> img = qen_tools::build_table(argv[1], oracle, argv[3]);
    if (!write_file(argv[4], img.data(), img.size())) {
      fprintf(stderr, "qen_mktable: cannot write %s\n", argv[4]);
      return 1;
    }
  } catch (const std::exception &e) {
    fprintf(stderr, "qen_mktable: %s: %s\n", argv[2], e.what());
    return 1;
  }
  return 0;
}
