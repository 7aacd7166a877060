// The oracle sweep: every compiled table converts every character both ways exactly as the system
// library's iconv does, except where the library means to differ:
//  - bytes and codes below 0x80 are ASCII in the ASCII-based code sets (iconv's SJIS reads 0x5C and
//    0x7E as the yen sign and the overline);
//  - the EBCDIC newline rules: 0x15 and 0x25 read as U+000A, U+000A writes 0x15, U+0085 has no
//    mapping;
//  - the EBCDIC double-byte code set writes U+000E and U+000F as the shift bytes they are in the
//    built-in table (U+000E switching to double-byte mode), where iconv refuses them;
//  - the table format holds BMP codes: a GB18030 two-byte code that iconv reads as a supplementary
//    character is substituted, and supplementary characters are always written in four bytes;
//  - U+FFFF is the tables' undefined entry: it is substituted in both directions;
//  - what iconv refuses is substituted and counted (a character cut by the end of the input is
//    reported as such instead).
// It also converts a sample text of each table resumably, cut at every input and output offset.
#include <stdlib.h>

#include <algorithm>

#include "../../i18n/tools/iconv_oracle.h"
#include "qen_test_util.h"

using namespace qen_test;
using qen_tools::Oracle;

namespace {

struct Table {
  const char *name;   // as opened
  const char *iconv;  // iconv's name
};

const Table kTables[] = {{"ISO-8859-1", "ISO-8859-1"}, {"CP1252", "CP1252"}, {"IBM037", "IBM037"},
                         {"QRX-1047", "IBM1047"},      {"BIG5", "BIG5"},     {"SJIS", "SJIS"},
                         {"EUC-JP", "EUC-JP"},         {"IBM939", "IBM939"}, {"GB18030", "GB18030"}};

void PrintTo(const Table &t, std::ostream *os) { *os << t.iconv; }

bool ascii_based(const qen_cs_t *cs) { return cs->type != QEN_CS_EBCDIC_SBCS && cs->type != QEN_CS_EBCDIC_DBCS; }
bool ebcdic(const qen_cs_t *cs) { return !ascii_based(cs); }
std::string subst(const qen_cs_t *cs) { return ebcdic(cs) ? "\x6F" : "?"; }

class OracleSweep : public QenTest, public ::testing::WithParamInterface<Table> {
 protected:
  qen_cs_t *cs = nullptr;
  Oracle oracle{GetParam().iconv};

  void SetUp() override {
    QenTest::SetUp();
    setenv("QENDIR", (std::string(getenv("VEMK_BINARY_DIR")) + "/i18n").c_str(), 1);
    cs = qen_cs_new(GetParam().name);
    ASSERT_NE(cs, nullptr) << GetParam().name;
    ASSERT_TRUE(oracle.ok());
  }
  void TearDown() override {
    qen_cs_free(cs);
    QenTest::TearDown();
  }

  // One code point through the UCS-2 converter from the initial state, with the end-of-input flush.
  std::string ours_from(uint32_t code) {
    std::vector<qen_wchar_t> units;
    if (code < 0x10000) {
      units.push_back(static_cast<qen_wchar_t>(code));
    } else {
      units.push_back(static_cast<qen_wchar_t>((code - 0x10000) / 0x400 + 0xD800));
      units.push_back(static_cast<qen_wchar_t>((code - 0x10000) % 0x400 + 0xDC00));
    }
    return from_ucs2(cs, units);
  }

  // What the library must write for one code point.
  bool expected_from(uint32_t code, std::string &bytes) {
    if (code < 0x80 && ascii_based(cs)) return bytes = std::string(1, static_cast<char>(code)), true;
    if (ebcdic(cs) && code == 0x0A) return bytes = "\x15", true;
    if (ebcdic(cs) && code == 0x85) return bytes = subst(cs), false;
    if (cs->type == QEN_CS_EBCDIC_DBCS && code == 0x0E) return bytes = "\x0E\x0F", true;
    if (cs->type == QEN_CS_EBCDIC_DBCS && code == 0x0F) return bytes = "\x0F", true;
    if (!oracle.encode(code, bytes)) return bytes = subst(cs), false;
    return true;
  }

  // What the library must read for one byte sequence that iconv reads as one character.
  uint32_t expected_to(const std::string &seq, uint32_t iconv_code) {
    unsigned char b = static_cast<unsigned char>(seq[0]);
    if (seq.size() == 1 && b < 0x80 && ascii_based(cs)) return b;
    if (ebcdic(cs) && (seq == "\x15" || seq == "\x25")) return 0x0A;
    return iconv_code;
  }

  // Byte sequences worth reading: every single byte and every sequence the table's leads start.
  std::vector<std::string> sequences() {
    std::vector<std::string> seqs;
    for (unsigned b = 0; b < 256; b++) seqs.push_back(std::string(1, static_cast<char>(b)));
    auto pairs = [&](const std::string &prefix, const std::string &suffix) {
      uint32_t code;
      for (unsigned b = prefix.empty() ? 0x80 : 0x40; b < 0xFF; b++) {
        if (prefix.empty() && oracle.decode(std::string(1, static_cast<char>(b)), code)) continue;
        for (unsigned x = 0; x < 256; x++)
          seqs.push_back(prefix + std::string{static_cast<char>(b), static_cast<char>(x)} + suffix);
      }
    };
    switch (cs->type) {
      case QEN_CS_DBCS:
      case QEN_CS_MBCS: {
        pairs("", "");
        uint32_t code;
        bool three = cs->type == QEN_CS_MBCS && !oracle.decode("\x8F\xA1", code);  // EUC-JP
        for (unsigned x = 0xA1; x < 0xFF && three; x++)
          for (unsigned y = 0xA1; y < 0xFF; y++)
            seqs.push_back(std::string{'\x8F', static_cast<char>(x), static_cast<char>(y)});
        break;
      }
      case QEN_CS_EBCDIC_DBCS:
        pairs("\x0E", "\x0F");
        break;
      case QEN_CS_GB18030:
        pairs("", "");
        for (uint32_t i = 0; i < 39420 + 100; i++)  // the BMP's four-byte characters and a few beyond
          seqs.push_back({static_cast<char>(0x81 + i / 12600), static_cast<char>(0x30 + (i / 1260) % 10),
                          static_cast<char>(0x81 + (i / 10) % 126), static_cast<char>(0x30 + i % 10)});
        break;
    }
    return seqs;
  }
};

TEST_P(OracleSweep, EveryCodePointFromUnicode) {
  size_t mapped = 0;
  for (uint32_t code = 0; code < 0xFFFF; code++) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    std::string want;
    bool is_mapped = expected_from(code, want);
    qen_check_subs(cs);
    ASSERT_EQ(hex(ours_from(code)), hex(want)) << "U+" << std::hex << code;
    ASSERT_EQ(qen_check_subs(cs), is_mapped ? 0u : 1u) << "U+" << std::hex << code;
    mapped += is_mapped;
  }
  EXPECT_GT(mapped, 128u);
}

TEST_P(OracleSweep, EveryMappedSequenceToUnicode) {
  for (const std::string &seq : sequences()) {
    uint32_t code = 0;
    bool is_mapped = oracle.decode(seq, code);
    if (is_mapped && code > 0xFFFF && seq.size() == 2) is_mapped = false;  // beyond the table format
    if (is_mapped && code == 0xFFFF) is_mapped = false;                    // the undefined entry
    if (cs->type == QEN_CS_EBCDIC_DBCS && seq == "\x0F") is_mapped = true, code = 0x0F;
    qen_to_ucs2_r(cs, nullptr, nullptr, nullptr, nullptr);
    qen_check_subs(cs);
    qen_wchar_t buf[8], *o = buf;
    const char *p = seq.data();
    size_t n = seq.size(), room = 8;
    int rc = qen_to_ucs2_r(cs, &p, &n, &o, &room);
    std::vector<qen_wchar_t> units(buf, o);
    unsigned subs = qen_check_subs(cs);
    if (!is_mapped) {
      ASSERT_TRUE(subs >= 1 || rc == QEN_CONV_PARTIAL || units.empty())
          << "iconv refuses " << hex(seq) << ", we read " << hex16(units);
      continue;
    }
    ASSERT_EQ(rc, QEN_CONV_DONE) << hex(seq);
    uint32_t want = expected_to(seq, code);
    std::vector<qen_wchar_t> want_units;
    if (want < 0x10000) {
      want_units = {static_cast<qen_wchar_t>(want)};
    } else {
      want_units = {static_cast<qen_wchar_t>((want - 0x10000) / 0x400 + 0xD800),
                    static_cast<qen_wchar_t>((want - 0x10000) % 0x400 + 0xDC00)};
    }
    ASSERT_EQ(hex16(units), hex16(want_units)) << hex(seq);
    ASSERT_EQ(subs, 0u) << hex(seq);
  }
}

// GB18030's supplementary planes are computed, not tabled: all of them at once, both ways.
TEST(OracleSweepGb18030, SupplementaryPlanes) {
  setenv("QENDIR", (std::string(getenv("VEMK_BINARY_DIR")) + "/i18n").c_str(), 1);
  qen_cs_t *cs = qen_cs_new("GB18030");
  ASSERT_NE(cs, nullptr);
  std::string utf8, utf32;
  for (uint32_t c = 0x10000; c <= 0x10FFFF; c++) {
    utf8 += utf8_of(c);
    utf32 += qen_tools::utf32(c);
  }
  std::string theirs;
  ASSERT_TRUE(qen_tools::Iconv("GB18030", "UTF-32LE").convert(utf32, theirs));
  std::string ours = from_utf8(cs, utf8);
  ASSERT_EQ(ours.size(), 4 * (0x110000 - 0x10000));
  // iconv writes a few of them as two-byte codes; every other one must be the same four bytes.
  size_t at = 0, differ = 0;
  for (size_t i = 0; i < ours.size(); i += 4) {
    size_t len = static_cast<unsigned char>(theirs[at + 1]) >= 0x40 ? 2 : 4;
    if (len == 2) differ++;
    else ASSERT_EQ(hex(ours.substr(i, 4)), hex(theirs.substr(at, 4))) << "U+" << std::hex << 0x10000 + i / 4;
    at += len;
  }
  EXPECT_LT(differ, 16u);
  ASSERT_TRUE(to_utf8(cs, ours) == utf8);
  EXPECT_EQ(qen_check_subs(cs), 0u);
  qen_cs_free(cs);
  unsetenv("QENDIR");
}

// A sample of the table's mapped characters, as UTF-8.
std::string sample_text(qen_cs_t *cs, Oracle &oracle) {
  std::string text = "A\n";
  std::string bytes;
  uint32_t step = cs->type == QEN_CS_SBCS || cs->type == QEN_CS_EBCDIC_SBCS ? 1 : 331;
  for (uint32_t c = 0x80, n = 0; c < 0xFFFF && n < 120; c += step) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0x85 || !oracle.encode(c, bytes)) continue;
    text += utf8_of(c);
    if (++n % 7 == 0) text += "z";
  }
  if (cs->type == QEN_CS_GB18030) text += utf8_of(0x1F600);
  return text + "?";
}

TEST_P(OracleSweep, ResumableAtEveryCut) {
  const std::string text = sample_text(cs, oracle);
  const std::string whole = from_utf8(cs, text);
  ASSERT_EQ(qen_check_subs(cs), 0u);
  ASSERT_EQ(to_utf8(cs, whole), text);
  const std::string &enc = whole;

  for (size_t cut = 0; cut <= text.size(); cut++) {
    // Input cut: the first call stops at the cut (result 2 inside a character), the second resumes.
    std::string out(enc.size() + 16, '\0');
    char *o = out.data();
    size_t room = out.size();
    const char *p = text.data();
    size_t n = cut;
    int rc = qen_from_utf8_r(cs, &p, &n, &o, &room);
    ASSERT_TRUE(rc == QEN_CONV_DONE || (rc == QEN_CONV_PARTIAL && n == static_cast<size_t>(text.data() + cut - p)));
    n = text.size() - static_cast<size_t>(p - text.data());
    ASSERT_EQ(qen_from_utf8_r(cs, &p, &n, &o, &room), QEN_CONV_DONE);
    ASSERT_EQ(qen_from_utf8_r(cs, nullptr, nullptr, &o, &room), QEN_CONV_DONE);
    out.resize(out.size() - room);
    ASSERT_EQ(hex(out), hex(enc)) << "input cut at " << cut;
  }
  for (size_t cut = 0; cut <= enc.size(); cut++) {
    std::string back(text.size() + 16, '\0');
    char *o = back.data();
    size_t room = back.size();
    const char *p = enc.data();
    size_t n = cut;
    int rc = qen_to_utf8_r(cs, &p, &n, &o, &room);
    ASSERT_TRUE(rc == QEN_CONV_DONE || rc == QEN_CONV_PARTIAL);
    n = enc.size() - static_cast<size_t>(p - enc.data());
    ASSERT_EQ(qen_to_utf8_r(cs, &p, &n, &o, &room), QEN_CONV_DONE);
    back.resize(back.size() - room);
    ASSERT_EQ(back, text) << "input cut at " << cut;

    // Output room cut: the first call stops before the first character that does not fit.
    std::string out(enc.size() + 16, '\0');
    o = out.data();
    room = std::min(cut, out.size());
    p = text.data(), n = text.size();
    rc = qen_from_utf8_r(cs, &p, &n, &o, &room);
    ASSERT_TRUE(rc == QEN_CONV_DONE || rc == QEN_CONV_FULL);
    room = out.size() - static_cast<size_t>(o - out.data());
    ASSERT_EQ(qen_from_utf8_r(cs, &p, &n, &o, &room), QEN_CONV_DONE);
    ASSERT_EQ(qen_from_utf8_r(cs, nullptr, nullptr, &o, &room), QEN_CONV_DONE);
    out.resize(out.size() - room);
    ASSERT_EQ(hex(out), hex(enc)) << "output cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, OracleSweep, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<Table> &info) {
                           std::string n = info.param.iconv;
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

}  // namespace
