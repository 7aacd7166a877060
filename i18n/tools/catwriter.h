/*
 * The catalogue writer: builds message catalogue files from sets of numbered texts.
 *
 * Used by the qen_mkcat tool (which reads a message source file), by the tests (which build their
 * fixtures at run time) and by the fuzz target's seed corpus. The file is written in the layout the
 * library reads: the header, then per set its record, its message records and its text data, with the
 * set chain in the order given.
 */
#ifndef QEN_CATWRITER_H
#define QEN_CATWRITER_H

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace catw {

struct Message {
  int32_t id;
  std::string text;  // UTF-8, without NUL bytes
};

struct Set {
  int32_t id;
  std::vector<Message> messages;
};

/* The catalogue file image of the sets, in the order given (the library needs ascending set and
 * message ids; parse() yields them). False when the image would exceed the file format's 2 GiB. */
bool image(const std::vector<Set> &sets, std::string *out);

/* Reads a message source: one message per line as "SET MSG TEXT" (the ids decimal, at least 1, the
 * text after one blank or tab up to the line end, with the escapes \n, \t and \\); blank lines and
 * lines whose first non-blank character is "#" are skipped. The sets come out in ascending order.
 * False with a message naming the line when the source is malformed or repeats an id. */
bool parse(std::istream &in, std::vector<Set> *sets, std::string *error);

/* Writes the image to path; false with a message on failure. */
bool write_file(const std::string &path, const std::string &image, std::string *error);

}  // namespace catw

#endif
