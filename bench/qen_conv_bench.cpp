// Conversion throughput of the code-set library against the system library's iconv: one code set and
// one direction (to or from UTF-8) per program, chosen at build time, on the same 16 MiB of text.
// The two run alternately (bench_alternate.h); prints the throughput of both, and on its last line
// the two median times in seconds: "OURS PEER".
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "../i18n/tools/iconv_oracle.h"
#include "bench_alternate.h"
#include "qen_conv.h"

namespace {

constexpr size_t kInputBytes = 16u << 20;
constexpr int kRuns = 11;  // each way: short runs and many of them keep a burst of load to a few

std::string utf8_of(uint32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

// 64 MiB of UTF-8 text: words of the code set's own characters between ASCII words and spaces. The
// characters whose conversion the library defines differently (newlines, the ASCII range of SJIS,
// U+0085) are left out, so both converters must give the same bytes.
std::string make_text(qen_tools::Oracle &oracle) {
  std::string pool;
  std::string bytes;
  for (uint32_t c = 0xA0; c < 0xFFFF && pool.size() < 60000; c++)
    if ((c < 0xD800 || c > 0xDFFF) && c != 0xA5 && c != 0x203E && oracle.encode(c, bytes)) pool += utf8_of(c);
  const std::string ascii = "The quick brown fox jumps over the lazy dog 0123456789 ";
  std::string text;
  text.reserve(kInputBytes + 256);
  size_t at = 0;
  while (text.size() < kInputBytes) {
    text += ascii.substr(0, 10 + text.size() % 40);
    for (int i = 0; i < 24 && at < pool.size(); i++) {  // whole characters from the pool
      size_t len = (pool[at] & 0xE0) == 0xC0 ? 2 : (pool[at] & 0xF0) == 0xE0 ? 3 : 1;
      text.append(pool, at, len);
      at = (at + len) % pool.size();
    }
    text += ' ';
  }
  return text;
}

}  // namespace

int main() {
  setenv("QENDIR", QEN_BENCH_QENDIR, 1);
  qen_cs_t *cs = qen_cs_new(QEN_BENCH_CS);
  qen_tools::Oracle oracle(QEN_BENCH_ICONV);
  if (!cs || !oracle.ok()) {
    fprintf(stderr, "qen_conv_bench: cannot open %s\n", QEN_BENCH_CS);
    return 1;
  }
  std::string utf8 = make_text(oracle);
  std::string local;
  if (!qen_tools::Iconv(QEN_BENCH_ICONV, "UTF-8").convert(utf8, local)) return 1;
  const std::string &in = QEN_BENCH_TO_UTF8 ? local : utf8;
  const char *to = QEN_BENCH_TO_UTF8 ? "UTF-8" : QEN_BENCH_ICONV;
  const char *from = QEN_BENCH_TO_UTF8 ? QEN_BENCH_ICONV : "UTF-8";
  std::string ours(in.size() * 4, '\0'), peer(in.size() * 4, '\0');
  size_t ours_len = 0, peer_len = 0;

  iconv_t cd = iconv_open(to, from);
  bench::Medians m = bench::alternate(
      [&] {
        const char *p = in.data();
        char *o = ours.data();
        size_t n = in.size(), room = ours.size();
        int rc = QEN_BENCH_TO_UTF8 ? qen_to_utf8_r(cs, &p, &n, &o, &room) : qen_from_utf8_r(cs, &p, &n, &o, &room);
        if (rc != QEN_CONV_DONE) abort();
        ours_len = ours.size() - room;
      },
      [&] {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char *p = const_cast<char *>(in.data());
        char *o = peer.data();
        size_t n = in.size(), room = peer.size();
        if (iconv(cd, &p, &n, &o, &room) == static_cast<size_t>(-1)) abort();
        peer_len = peer.size() - room;
      },
      kRuns);
  iconv_close(cd);
  if (ours_len != peer_len || ours.compare(0, ours_len, peer, 0, peer_len) != 0) {
    fprintf(stderr, "qen_conv_bench: %s output differs from iconv's\n", QEN_BENCH_CS);
    return 1;
  }
  double mib = static_cast<double>(in.size()) / (1 << 20);
  printf("%s %s UTF-8: ours %.0f MiB/s, iconv %.0f MiB/s\n", QEN_BENCH_CS, QEN_BENCH_TO_UTF8 ? "to" : "from",
         mib / m.ours, mib / m.peer);
  bench::print_medians(m);
  qen_cs_free(cs);
  return 0;
}
