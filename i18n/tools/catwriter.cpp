/*
 * Catalogue writer: message source parsing and catalogue file images.
 *
 * The records are filled in host order and turned to file order with the library's hton_* functions,
 * the same record definitions the loader reads with.
 */
#include "catwriter.h"

#include "qen_catfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <string_view>

namespace catw {
namespace {

// Copies the record's in-memory bytes, so it must be called after the hton_* conversion.
template <typename Record>
void append(std::string *out, const Record &rec) {
  out->append(reinterpret_cast<const char *>(&rec), sizeof rec);
}

/* Parses a decimal id of at least 1 at the start of s; advances s past it. */
bool read_id(std::string_view *s, int32_t *id) {
  int64_t v = 0;
  size_t i = 0;
  while (i < s->size() && (*s)[i] >= '0' && (*s)[i] <= '9' && v <= std::numeric_limits<int32_t>::max())
    v = v * 10 + ((*s)[i++] - '0');
  if (i == 0 || v < 1 || v > std::numeric_limits<int32_t>::max()) return false;
  *id = static_cast<int32_t>(v);
  s->remove_prefix(i);
  return true;
}

// Consumes exactly one blank or tab, so any further blanks belong to the message text.
bool skip_blank(std::string_view *s) {
  if (s->empty() || ((*s)[0] != ' ' && (*s)[0] != '\t')) return false;
  s->remove_prefix(1);
  return true;
}

// Fails on a trailing backslash or any escape other than \n, \t and \\, so "a\\tb" gives 'a', tab,
// 'b'.
bool unescape(std::string_view s, std::string *text) {
  text->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *text += s[i];
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case 'n': *text += '\n'; break;
      case 't': *text += '\t'; break;
      case '\\': *text += '\\'; break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

bool image(const std::vector<Set> &sets, std::string *out) {
  out->clear();
  MCHeaderT h{};
  memcpy(h.magic, QEN_CAT_MAGIC, QEN_CAT_MAGIC_LEN);
  h.major = QEN_CAT_MAJOR;
  h.num_sets = static_cast<int32_t>(sets.size());
  // The first set record directly follows the header.
  h.first_set = sizeof(MCHeaderT);
  hton_MCHeaderT(&h);
  append(out, h);

  for (size_t k = 0; k < sets.size(); ++k) {
    std::string data;
    std::vector<MCMsgTDisk> msgs;
    for (const Message &m : sets[k].messages) {
      // Each text's offset within the set's data block. For the texts "hi" and "x", the data is
      // "hi\0x\0" with offsets 0 and 3.
      msgs.push_back(MCMsgTDisk{m.id, static_cast<int32_t>(data.size()), 0});
      data.append(m.text).push_back('\0');
    }
    const size_t start = out->size();
    const size_t msgs_at = start + sizeof(MCSetTDisk);
    const size_t data_at = msgs_at + msgs.size() * sizeof(MCMsgTDisk);
    const size_t end = data_at + data.size();
    // Every offset is stored as int32, so the set must end within its range.
    if (end > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
    // Each set names the offset where the next one starts, which is the end of its data. The last
    // set stores 0, which ends the chain.
    MCSetTDisk s{sets[k].id,
                 k + 1 < sets.size() ? static_cast<int32_t>(end) : 0,
                 static_cast<int32_t>(msgs_at),
                 static_cast<int32_t>(data_at),
                 static_cast<int32_t>(data.size()),
                 static_cast<int32_t>(msgs.size()),
                 0};
    hton_MCSetTDisk(&s);
    append(out, s);
    for (MCMsgTDisk &m : msgs) {
      hton_MCMsgTDisk(&m);
      append(out, m);
    }
    out->append(data);
  }
  return true;
}

bool parse(std::istream &in, std::vector<Set> *sets, std::string *error) {
  // Nested ordered maps yield ascending set and message ids and detect repeated pairs.
  std::map<int32_t, std::map<int32_t, std::string>> texts;
  std::string line;
  for (int lineno = 1; std::getline(in, line); ++lineno) {
    std::string_view s(line);
    // Drops the CR of CRLF line ends so it does not end up in the text.
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos || s[first] == '#') continue;
    int32_t set_id, msg_id;
    std::string text;
    // Ids are read from the start of the line, so leading blanks before the set id fail. "1 2" and
    // "1 2 " both give an empty text.
    const bool ok = read_id(&s, &set_id) && skip_blank(&s) && read_id(&s, &msg_id) &&
                    (s.empty() || skip_blank(&s)) && unescape(s, &text);
    if (!ok) {
      *error = "line " + std::to_string(lineno) + ": expected SET MSG TEXT with ids from 1 and escapes \\n \\t \\\\";
      return false;
    }
    if (!texts[set_id].emplace(msg_id, text).second) {
      *error = "line " + std::to_string(lineno) + ": message " + std::to_string(set_id) + " " +
               std::to_string(msg_id) + " given twice";
      return false;
    }
  }
  sets->clear();
  for (const auto &[set_id, msgs] : texts) {
    Set set{set_id, {}};
    for (const auto &[msg_id, text] : msgs) set.messages.push_back(Message{msg_id, text});
    sets->push_back(std::move(set));
  }
  return true;
}

bool write_file(const std::string &path, const std::string &image, std::string *error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // `flush` returns the stream, whose state covers both the open and the write.
  if (out.write(image.data(), static_cast<std::streamsize>(image.size())).flush()) return true;
  *error = path + ": " + strerror(errno);
  return false;
}

}  // namespace catw
