// catalog_feeder - stand-in for the indexer's script that takes the archive's index lists.
//
//   catalog_feeder -m COLLECTION_MOUNT -f LIST [-t]
//
// The list holds one record per document, "LENGTH!PATH\tID\tINODE\tGENERATION\n": the path's length in
// bytes, the path (which may hold any byte, a newline too), the document id (the 32 lowercase hexadecimal
// digits of the MD5 digest of PATH followed by INODE and GENERATION as written), the signed inode number
// and the generation. -t asks for re-indexing. It journals its arguments, then "catalog_feeder:env" with
// LANG and LC_ALL, then each record ("catalog_feeder:entry", with a backslash written as two and a newline
// as "\n"), checks each record, prints one line on its standard output and one on its standard error, and
// exits with $VEMK_CATALOG_FEEDER_STATUS (default 0); exit status 2 for a usage error or a malformed
// record.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "journal.h"
#include "mw_md5.h"

namespace {

std::string escaped(const std::string &text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\\') out += "\\\\";
    else if (ch == '\n') out += "\\n";
    else out += ch;
  }
  return out;
}

std::string digest_text(const std::string &text) {
  KESTO_MD5_CTX ctx;
  md5_init(&ctx);
  md5_hash(&ctx, reinterpret_cast<const uint8_t *>(text.data()), static_cast<uint32_t>(text.size()), 1);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(ctx.iv_aucSignature);
  char hex[33];
  for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

bool is_decimal(const std::string &s, bool sign) {
  size_t i = sign && !s.empty() && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Checks the record that starts at text[pos]; moves pos behind it. Returns the record without its newline
// and sets ok.
std::string next_record(const std::string &text, size_t *pos, bool *ok) {
  size_t start = *pos;
  *ok = false;
  size_t bang = text.find('!', start);
  size_t line_end = text.find('\n', start);
  if (line_end == std::string::npos) line_end = text.size();
  std::string length = bang == std::string::npos ? std::string() : text.substr(start, bang - start);
  if (bang == std::string::npos || !is_decimal(length, false) || length.size() > 6 ||
      bang + 1 + std::stoul(length) > text.size()) {
    *pos = line_end + 1;
    return text.substr(start, line_end - start);
  }
  size_t path_end = bang + 1 + std::stoul(length);
  size_t end = text.find('\n', path_end);
  if (end == std::string::npos) end = text.size();
  *pos = end + 1;
  std::string path = text.substr(bang + 1, path_end - bang - 1);
  std::string rest = text.substr(path_end, end - path_end);  // "\tID\tINODE\tGENERATION"
  std::vector<std::string> f;
  for (size_t p = 0; p <= rest.size();) {
    size_t tab = rest.find('\t', p);
    if (tab == std::string::npos) tab = rest.size();
    f.push_back(rest.substr(p, tab - p));
    p = tab + 1;
  }
  *ok = end < text.size() && f.size() == 4 && f[0].empty() && f[1].size() == 32 && is_decimal(f[2], true) &&
        is_decimal(f[3], true) && f[1] == digest_text(path + f[2] + f[3]);
  return text.substr(start, end - start);
}

[[noreturn]] void usage() {
  fprintf(stderr, "usage: catalog_feeder -m COLLECTION_MOUNT -f LIST [-t]\n");
  exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv, argv + argc);
  args[0] = "catalog_feeder";
  journal(args);
  const char *lang = getenv("LANG");
  const char *lc_all = getenv("LC_ALL");
  journal({"catalog_feeder:env", std::string("LANG=") + (lang ? lang : ""),
           std::string("LC_ALL=") + (lc_all ? lc_all : "")});
  std::string mount, list;
  bool reindex = false;
  for (int opt; (opt = getopt(argc, argv, "m:f:t")) != -1;) {
    if (opt == 'm') mount = optarg;
    else if (opt == 'f') list = optarg;
    else if (opt == 't') reindex = true;
    else usage();
  }
  if (optind != argc || mount.empty() || list.empty()) usage();
  std::ifstream in(list, std::ios::binary);
  if (!in) usage();
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  int status = 0;
  size_t count = 0;
  for (size_t pos = 0; pos < text.size();) {
    bool ok = false;
    std::string record = next_record(text, &pos, &ok);
    journal({"catalog_feeder:entry", escaped(record)});
    ++count;
    if (!ok) {
      fprintf(stderr, "catalog_feeder: malformed index record: %s\n", escaped(record).c_str());
      status = 2;
    }
  }
  if (status != 0) return status;
  printf("catalog_feeder: %zu documents %s\n", count, reindex ? "reindexed" : "indexed");
  fflush(stdout);
  fprintf(stderr, "catalog_feeder: index list %s of %s done\n", list.c_str(), mount.c_str());
  const char *want = getenv("VEMK_CATALOG_FEEDER_STATUS");
  return want != nullptr && *want != '\0' ? atoi(want) : 0;
}
