// The UTF-8 converters take runs of easy characters through the direct maps built at load and every
// other character one at a time; the UCS-2 converters take every character one at a time. For every
// compiled table the two agree on every character alone, and random texts of mapped, unmapped and
// malformed characters come out the same whatever the cuts of their input and output.
#include <stdlib.h>

#include <random>

#include "qen_test_util.h"

using namespace qen_test;

namespace {

const char *const kTables[] = {"ISO88591", "CP1252", "IBM037", "IBM1047", "BIG5",
                               "SJIS",     "EUCJP",  "IBM939", "GB18030"};

// One conversion's output, result and substitutions.
struct Outcome {
  std::string bytes;
  int rc;
  unsigned subs;
  bool operator==(const Outcome &o) const { return bytes == o.bytes && rc == o.rc && subs == o.subs; }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
  return os << hex(o.bytes) << " rc " << o.rc << " subs " << o.subs;
}

using ByteConv = int (*)(qen_cs_t *, const char **, size_t *, char **, size_t *);

class ConvRuns : public QenTest, public ::testing::WithParamInterface<const char *> {
 protected:
  qen_cs_t *cs = nullptr;
  qen_cs_t *utf8 = nullptr;

  void SetUp() override {
    QenTest::SetUp();
    setenv("QENDIR", (std::string(getenv("VEMK_BINARY_DIR")) + "/i18n").c_str(), 1);
    cs = qen_cs_new(GetParam());
    utf8 = qen_cs_new("UTF-8");
    ASSERT_NE(cs, nullptr);
  }
  void TearDown() override {
    qen_cs_free(cs);
    QenTest::TearDown();
  }

  Outcome utf8_to_cs(const std::string &text) {
    Outcome r{std::string(text.size() * 4 + 8, '\0'), 0, 0};
    const char *p = text.data();
    size_t n = text.size(), room = r.bytes.size();
    char *o = r.bytes.data();
    r.rc = qen_from_utf8_r(cs, &p, &n, &o, &room);
    qen_from_utf8_r(cs, nullptr, nullptr, &o, &room);
    r.bytes.resize(r.bytes.size() - room);
    r.subs = qen_check_subs(cs);
    return r;
  }
  Outcome ucs2_to_cs(const std::vector<qen_wchar_t> &units) {
    Outcome r{from_ucs2(cs, units), QEN_CONV_DONE, qen_check_subs(cs)};
    return r;
  }
  Outcome cs_to_utf8(const std::string &bytes) {
    Outcome r{std::string(bytes.size() * 4 + 8, '\0'), 0, 0};
    const char *p = bytes.data();
    size_t n = bytes.size(), room = r.bytes.size();
    char *o = r.bytes.data();
    r.rc = qen_to_utf8_r(cs, &p, &n, &o, &room);
    qen_to_utf8_r(cs, nullptr, nullptr, nullptr, nullptr);
    r.bytes.resize(r.bytes.size() - room);
    r.subs = qen_check_subs(cs);
    return r;
  }
  // The same through UCS-2, whose units the built-in UTF-8 handle then writes as UTF-8.
  Outcome cs_to_ucs2_to_utf8(const std::string &bytes) {
    std::vector<qen_wchar_t> units(bytes.size() * 2 + 8);
    const char *p = bytes.data();
    size_t n = bytes.size(), room = units.size();
    qen_wchar_t *o = units.data();
    int rc = qen_to_ucs2_r(cs, &p, &n, &o, &room);
    qen_to_ucs2_r(cs, nullptr, nullptr, nullptr, nullptr);
    units.resize(units.size() - room);
    unsigned subs = qen_check_subs(cs);
    return {from_ucs2(utf8, units), rc, subs};
  }

  // Every byte, every pair of bytes, every triple that starts with a lead byte of three-byte
  // characters (EUC-JP's 0x8F) and, for GB18030, every four-byte character of the BMP.
  std::vector<std::string> sequences() {
    std::vector<std::string> seqs;
    for (unsigned a = 0; a < 256; a++) {
      seqs.push_back(std::string(1, static_cast<char>(a)));
      for (unsigned b = 0; b < 256; b++) seqs.push_back({static_cast<char>(a), static_cast<char>(b)});
      bool lead3 = cs->type == QEN_CS_MBCS && cs_to_utf8(std::string(1, static_cast<char>(a))).rc == QEN_CONV_PARTIAL &&
                   cs_to_utf8({static_cast<char>(a), '\xA1'}).rc == QEN_CONV_PARTIAL;
      if (!lead3) continue;
      for (unsigned b = 0; b < 256; b++)
        for (unsigned c = 0; c < 256; c++)
          seqs.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
    }
    if (cs->type == QEN_CS_GB18030)
      for (uint32_t i = 0; i < 39420; i++)
        seqs.push_back({static_cast<char>(0x81 + i / 12600), static_cast<char>(0x30 + (i / 1260) % 10),
                        static_cast<char>(0x81 + (i / 10) % 126), static_cast<char>(0x30 + i % 10)});
    return seqs;
  }

  // Converts `in` in random cuts: each call sees the input up to a random point past the cursor and a
  // random part of the output room.
  Outcome convert_in_cuts(ByteConv conv, const std::string &in, std::mt19937 &rng) {
    std::string out(in.size() * 4 + 16, '\0');
    const char *p = in.data(), *end = in.data() + in.size();
    char *o = out.data();
    for (size_t calls = 0; p < end; calls++) {
      if (calls > 100 * in.size() + 100) return {"no progress", -1, 0};
      size_t n = std::min(static_cast<size_t>(end - p), size_t{rng() % 24});
      size_t room = std::min(static_cast<size_t>(out.data() + out.size() - o), size_t{rng() % 12});
      conv(cs, &p, &n, &o, &room);
    }
    size_t room = static_cast<size_t>(out.data() + out.size() - o);
    conv(cs, nullptr, nullptr, &o, &room);
    out.resize(out.size() - room);
    return {out, QEN_CONV_DONE, qen_check_subs(cs)};
  }
};

TEST_P(ConvRuns, EveryCharacterAloneAsThroughUcs2) {
  for (uint32_t c = 0; c < 0x10000; c++) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ASSERT_EQ(utf8_to_cs(utf8_of(c)), ucs2_to_cs({static_cast<qen_wchar_t>(c)})) << "U+" << std::hex << c;
  }
  for (const std::string &seq : sequences()) ASSERT_EQ(cs_to_utf8(seq), cs_to_ucs2_to_utf8(seq)) << hex(seq);
}

// Pieces of text that convert alike alone and inside a longer text: whole characters, and malformed
// ones closed by an ASCII byte.
std::string random_utf8_piece(std::mt19937 &rng) {
  static const char *const kMalformed[] = {"\x80", "\xBF", "\xC0\x80", "\xC1", "\xC3", "\xE2\x82", "\xED\xA0\x80",
                                           "\xE0\x80\x80", "\xF0\x9F\x98\x80", "\xF4\x90\x80\x80", "\xF8", "\xFF"};
  switch (rng() % 6) {
    case 0: return std::string(1 + rng() % 20, static_cast<char>(0x20 + rng() % 0x5F));
    case 1: return utf8_of(0x80 + rng() % 0x180);  // Latin
    case 2: return utf8_of(0x80 + rng() % 0x780);
    case 3: {
      uint32_t c = 0x800 + rng() % 0xF800;
      return utf8_of(c >= 0xD800 && c <= 0xDFFF ? 0xFFFF : c);
    }
    case 4: return utf8_of(0x10000 + rng() % 0x100000);
    default: return std::string(kMalformed[rng() % std::size(kMalformed)]) + "x";
  }
}

TEST_P(ConvRuns, RandomTextsInRandomCuts) {
  if (cs->type == QEN_CS_EBCDIC_DBCS) GTEST_SKIP() << "a shift state, and no runs";
  std::mt19937 rng(1234);
  std::vector<std::string> all = sequences(), seqs;  // code-set pieces: sequences that convert wholly alone
  for (int i = 0; i < 4000; i++)
    if (const std::string &seq = all[rng() % all.size()]; cs_to_utf8(seq).rc == QEN_CONV_DONE) seqs.push_back(seq);
  for (int round = 0; round < 200; round++) {
    std::string text, local;
    Outcome from_pieces{"", QEN_CONV_DONE, 0}, to_pieces{"", QEN_CONV_DONE, 0};
    for (int i = 0; i < 40; i++) {
      std::string piece = random_utf8_piece(rng);
      Outcome o = utf8_to_cs(piece);
      text += piece, from_pieces.bytes += o.bytes, from_pieces.subs += o.subs;
      piece = rng() % 3 ? seqs[rng() % seqs.size()] : std::string(1 + rng() % 20, 'a');
      o = cs_to_utf8(piece);
      local += piece, to_pieces.bytes += o.bytes, to_pieces.subs += o.subs;
    }
    ASSERT_EQ(convert_in_cuts(qen_from_utf8_r, text, rng), from_pieces) << hex(text);
    ASSERT_EQ(convert_in_cuts(qen_to_utf8_r, local, rng), to_pieces) << hex(local);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ConvRuns, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
