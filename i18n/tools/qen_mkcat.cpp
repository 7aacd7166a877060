/*
 * qen_mkcat: compiles a message source file into a message catalogue file.
 *
 *   qen_mkcat SOURCE CATALOGUE
 *
 * The source holds one message per line as "SET MSG TEXT" (see catwriter.h). Exit status 0 on success,
 * 1 with a message on standard error otherwise.
 */
#include "catwriter.h"

#include <cstdio>
#include <fstream>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: qen_mkcat SOURCE CATALOGUE\n");
    return 1;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "qen_mkcat: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<catw::Set> sets;
  std::string image, error;
  if (!catw::parse(in, &sets, &error)) {
    fprintf(stderr, "qen_mkcat: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (sets.empty()) {
    fprintf(stderr, "qen_mkcat: %s: no messages\n", argv[1]);
    return 1;
  }
  if (!catw::image(sets, &image)) {
    fprintf(stderr, "qen_mkcat: %s: catalogue too large\n", argv[1]);
    return 1;
  }
  if (!catw::write_file(argv[2], image, &error)) {
    fprintf(stderr, "qen_mkcat: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
