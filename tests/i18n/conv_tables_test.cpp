// Conversion rules of the table code sets, on the compiled tables: cursors and result codes, EBCDIC
// shift states and newlines, GB18030 values and malformed input, substitution counts, the whole-string
// forms and the character and time functions.
#include <locale.h>
#include <string.h>
#include <time.h>

#include "qen_test_util.h"

using namespace qen_test;

namespace {

const char kIdeo[] = "\xE4\xB8\x80";  // U+4E00 in UTF-8

class ConvTables : public QenTest {
 protected:
  void SetUp() override {
    QenTest::SetUp();
    setenv("QENDIR", (std::string(getenv("VEMK_BINARY_DIR")) + "/i18n").c_str(), 1);
  }
  void TearDown() override {
    for (qen_cs_t *cs : opened_) qen_cs_free(cs);
    QenTest::TearDown();
  }
  qen_cs_t *open(const char *name) {
    qen_cs_t *cs = qen_cs_new(name);
    EXPECT_NE(cs, nullptr) << name;
    if (cs) opened_.push_back(cs);
    return cs;
  }

 private:
  std::vector<qen_cs_t *> opened_;
};

TEST_F(ConvTables, WholeStringLengthAndExactRoom) {
  qen_cs_t *latin1 = open("ISO-8859-1");
  char out[8];
  memset(out, 0x55, sizeof out);
  EXPECT_EQ(qen_to_utf8(latin1, "a\xE9", 2, out, 3), 3);  // exact room, no NUL
  EXPECT_EQ(hex(std::string(out, 4)), "61 C3 A9 55");
  EXPECT_EQ(qen_to_utf8(latin1, "a\xE9", -1, out, 3), 2);  // the NUL takes the last character's room
  EXPECT_EQ(hex(std::string(out, 2)), "61 00");
}

// A duplicate borrows the table: its own counters and states, freed without the table.
TEST_F(ConvTables, DuplicateSharesTheTable) {
  qen_cs_t *ebcdic = qen_cs_new("IBM939");
  ASSERT_NE(ebcdic, nullptr);
  qen_from_utf8_r(ebcdic, nullptr, nullptr, nullptr, nullptr);
  qen_cs_t *dup = qen_dup_handle(ebcdic);
  uint32_t size = 0, dup_size = 0;
  EXPECT_EQ(qen_cs_table(dup, &dup_size), qen_cs_table(ebcdic, &size));
  EXPECT_EQ(dup_size, size);
  EXPECT_GT(size, 1760u);
  char c[4];
  EXPECT_EQ(qen_wctomb(ebcdic, c, 0x4E00), 3);  // the original is now in double-byte mode
  EXPECT_EQ(qen_wctomb(dup, c, 0x4E00), 3);     // the duplicate starts in single-byte mode
  EXPECT_EQ(qen_wctomb(dup, c, 0x20AC), 2);     // unmapped: 0x0F 0x6F
  EXPECT_EQ(qen_check_subs(dup), 1u);
  EXPECT_EQ(qen_check_subs(ebcdic), 0u);
  qen_cs_free(dup);
  char *slot = nullptr;
  EXPECT_STREQ(qen_strconv(open("ISO-8859-1"), open("IBM1047"), "A\xE9", &slot), "\xC1\x51");
  free(slot);
  qen_cs_free(ebcdic);
}

TEST_F(ConvTables, CharacterCutByTheEndOfInput) {
  for (const char *name : {"BIG5", "SJIS", "EUC-JP", "GB18030"}) {
    qen_cs_t *cs = open(name);
    std::string enc = from_utf8(cs, std::string("x") + kIdeo);
    char buf[16], *o = buf;
    const char *p = enc.data();
    size_t n = enc.size() - 1, room = sizeof buf;
    EXPECT_EQ(qen_to_utf8_r(cs, &p, &n, &o, &room), QEN_CONV_PARTIAL) << name;
    EXPECT_EQ(p, enc.data() + 1) << name;  // at the character's first byte
    EXPECT_EQ(n, enc.size() - 2) << name;
    n = enc.size() - 1;
    EXPECT_EQ(qen_to_utf8_r(cs, &p, &n, &o, &room), QEN_CONV_DONE) << name;
    EXPECT_EQ(std::string(buf, o), std::string("x") + kIdeo) << name;
  }
}

TEST_F(ConvTables, OutputFullBeforeACharacter) {
  qen_cs_t *sjis = open("SJIS");
  const std::string in = unhex("41 88 EA");
  char buf[4], *o = buf;
  const char *p = in.data();
  size_t n = in.size(), room = 3;  // one for "A", two of the three that U+4E00 needs
  EXPECT_EQ(qen_to_utf8_r(sjis, &p, &n, &o, &room), QEN_CONV_FULL);
  EXPECT_EQ(p, in.data() + 1);
  EXPECT_EQ(room, 2u);
}

TEST_F(ConvTables, SubstitutionsAreCounted) {
  struct Case {
    const char *cs, *utf8, *out;
    unsigned subs;
  } cases[] = {
      {"ISO-8859-1", "F0 9F 98 80", "3F 3F", 2},  // three bytes, then the stray fourth
      {"ISO-8859-1", "E2 82 AC 41", "3F 41", 1},
      {"CP1252", "E2 82 AC", "80", 0},
      {"IBM1047", "E2 82 AC 41", "6F C1", 1},
      {"IBM1047", "C2 85", "6F", 1},              // U+0085 has no mapping
      {"IBM1047", "C0 8A 0A", "6F 15", 1},        // an overlong line feed is no line feed
      {"SJIS", "E2 82 AC", "3F", 1},
      {"GB18030", "F0 9F 98 80", "94 39 FC 36", 0},
      {"GB18030", "EF BF BF", "3F", 1},
  };
  for (const Case &c : cases) {
    qen_cs_t *cs = open(c.cs);
    EXPECT_EQ(hex(from_utf8(cs, unhex(c.utf8))), c.out) << c.cs << " " << c.utf8;
    EXPECT_EQ(qen_check_subs(cs), c.subs) << c.cs << " " << c.utf8;
  }
}

TEST_F(ConvTables, EbcdicNewlines) {
  for (const char *name : {"IBM1047", "IBM037", "IBM939"}) {
    qen_cs_t *cs = open(name);
    EXPECT_EQ(to_utf8(cs, unhex("25 15")), "\n\n") << name;
    EXPECT_EQ(hex(from_utf8(cs, "\n")), "15") << name;
  }
}

TEST_F(ConvTables, EbcdicDoubleByteShiftStates) {
  qen_cs_t *cs = open("IBM939");
  EXPECT_EQ(hex(from_utf8(cs, std::string("A") + kIdeo + "B")), "C1 0E 45 41 0F C2");
  EXPECT_EQ(to_utf8(cs, unhex("C1 0E 45 41 0F C2")), std::string("A") + kIdeo + "B");
  EXPECT_EQ(to_utf8(cs, unhex("0E 45 41 15 0F")), std::string(kIdeo) + "\n");  // below 0x40: alone

  // A text that ends in double-byte mode gets its shift-in from the end-of-input call, which needs room.
  const std::string in = std::string("A") + kIdeo;
  char buf[8], *o = buf;
  const char *p = in.data();
  size_t n = in.size(), room = 4;
  EXPECT_EQ(qen_from_utf8_r(cs, &p, &n, &o, &room), QEN_CONV_DONE);
  EXPECT_EQ(cs->from_utf8_state, 1);
  room = 0;
  EXPECT_EQ(qen_from_utf8_r(cs, nullptr, nullptr, &o, &room), QEN_CONV_FULL);
  room = 1;
  EXPECT_EQ(qen_from_utf8_r(cs, nullptr, nullptr, &o, &room), QEN_CONV_DONE);
  EXPECT_EQ(hex(std::string(buf, o)), "C1 0E 45 41 0F");
  EXPECT_EQ(cs->from_utf8_state, 0);

  // The whole-string form keeps room for the shift-in when it cuts the text.
  std::string two = std::string(kIdeo) + kIdeo;
  char out[8];
  memset(out, 0x55, sizeof out);
  EXPECT_EQ(qen_from_utf8(cs, two.c_str(), -1, out, 6), 5);
  EXPECT_EQ(hex(std::string(out, 5)), "0E 45 41 0F 00");
  EXPECT_EQ(qen_from_utf8(cs, two.c_str(), static_cast<int>(two.size()), out, 6), 6);
  EXPECT_EQ(hex(std::string(out, 6)), "0E 45 41 45 41 0F");

  // Room is kept only for a shift-in that is needed: a text that ends in single-byte mode fills the
  // output; U+000E opens double-byte mode and is cut when its shift-in would not fit.
  struct Case {
    const char *in;
    int len, size;
    const char *out;
  } cases[] = {
      {"AB", -1, 3, "C1 C2 00"},
      {"AB", 2, 2, "C1 C2"},
      {"A\x0E", 2, 2, "C1"},
      {"A\x0E", 2, 3, "C1 0E 0F"},
      {"A\xE4\xB8\x80" "B", -1, 7, "C1 0E 45 41 0F C2 00"},
      {"A\xE4\xB8\x80" "B", -1, 6, "C1 0E 45 41 0F 00"},
  };
  for (const Case &c : cases) {
    int n = qen_from_utf8(cs, c.in, c.len, out, c.size);
    EXPECT_EQ(hex(std::string(out, n > 0 ? n : 0)), c.out) << c.in << " in " << c.size;
    EXPECT_EQ(cs->from_utf8_state, 0);
  }

  // Character by character: the shift state carries over and the caller ends with its own shift-in.
  EXPECT_EQ(qen_wctomb(cs, nullptr, 0), 1);
  char c[4];
  EXPECT_EQ(qen_wctomb(cs, c, 0x4E00), 3);
  EXPECT_EQ(hex(std::string(c, 3)), "0E 45 41");
  EXPECT_EQ(qen_wctomb(cs, c, 0x4E00), 2);
  EXPECT_EQ(qen_wctomb(cs, c, 'B'), 2);
  EXPECT_EQ(hex(std::string(c, 2)), "0F C2");
  EXPECT_EQ(qen_wctomb(open("SJIS"), nullptr, 0), 0);
  EXPECT_EQ(qen_wctomb(open("IBM1047"), nullptr, 0), 0);

  const qen_wchar_t wide[] = {0x41, 0x4E00, 0};
  EXPECT_EQ(qen_wcstombs(cs, nullptr, wide, 0), 5);
  EXPECT_EQ(qen_wcstombs(cs, out, wide, 5), 5);  // room kept for the shift-in, none left for a NUL
  EXPECT_EQ(hex(std::string(out, 5)), "C1 0E 45 41 0F");
  EXPECT_EQ(qen_wcstombs(cs, out, wide, 4), 1);  // U+4E00 and its shift-in do not fit
  EXPECT_EQ(hex(std::string(out, 2)), "C1 00");
  const qen_wchar_t single[] = {0x41, 0x42, 0};
  EXPECT_EQ(qen_wcstombs(cs, out, single, 2), 2);  // no shift-in needed, no room for a NUL
  EXPECT_EQ(hex(std::string(out, 2)), "C1 C2");

  qen_wchar_t wc;
  EXPECT_EQ(qen_mbtowc(cs, nullptr, nullptr, 0), 1);
  EXPECT_EQ(qen_mbtowc(cs, &wc, "\x0E\x40\x40\x0F", 4), 3);  // the shift-out and one pair
  EXPECT_EQ(wc, 0x3000);
  EXPECT_EQ(qen_mbtowc(cs, &wc, "\x0F", 1), -1);  // the shift-in alone gives no unit
  EXPECT_EQ(qen_mbtowc(cs, &wc, "\x0F\xC1", 2), 2);
  EXPECT_EQ(wc, 'A');
}

TEST_F(ConvTables, Gb18030Values) {
  qen_cs_t *cs = open("GB18030");
  struct Case {
    const char *gb, *ucs2;
    unsigned subs;
  } cases[] = {
      {"81 30 81 30", "0080", 0},                 // value 24067, the first four-byte character
      {"90 30 81 30", "D800 DC00", 0},            // U+10000
      {"E3 32 9A 35", "DBFF DFFF", 0},            // U+10FFFF
      {"E3 32 9A 36", "003F", 1},                 // beyond it
      {"D2 BB 84 31 A5 30", "4E00 003F", 1},      // unmapped after mapped: not the previous again
      {"84 31 A4 39", "003F", 1},                 // U+FFFF, the undefined entry
      {"81 20", "003F 0020", 1},                  // bad second byte: the first byte alone
      {"81 7F", "003F 007F", 1},
      {"81 3A 41", "003F 003A 0041", 1},          // second byte 0x3A is no digit
      {"81 30 20 30", "003F 0030 0020 0030", 1},
      {"81 30 81 20", "003F 0030 003F 0020", 2},
      {"80 FF", "003F 003F", 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(hex16(to_ucs2(cs, unhex(c.gb))), c.ucs2) << c.gb;
    EXPECT_EQ(qen_check_subs(cs), c.subs) << c.gb;
  }
  EXPECT_EQ(hex(from_ucs2(cs, unhex16("D800 DC00 0080 4E00"))), "90 30 81 30 81 30 81 30 D2 BB");
  EXPECT_EQ(hex(from_ucs2(cs, unhex16("D800 0041"))), "3F 41");
}

TEST_F(ConvTables, MultibyteStringFunctions) {
  qen_cs_t *sjis = open("SJIS");
  const char *s = "a\x88\xEA\xB1";  // a, U+4E00, half-width katakana A
  int expect[] = {0, 1, 2, 0, -1};
  for (size_t pos = 0; pos < 5; pos++) EXPECT_EQ(qen_mbsbtype(sjis, s, pos), expect[pos]) << pos;
  EXPECT_EQ(qen_mblen(sjis, s + 1, 2), 2);
  EXPECT_EQ(qen_mblen(sjis, s + 1, 1), -1);
  EXPECT_EQ(qen_mblen(open("ISO-8859-1"), "\xE9", 1), 1);
  qen_wchar_t units[8];
  EXPECT_EQ(qen_mbstowcs(sjis, units, s, 8), 3);
  EXPECT_EQ(hex16({units[0], units[1], units[2], units[3]}), "0061 4E00 FF71 0000");
  EXPECT_EQ(qen_mbstowcs(open("EUC-JP"), nullptr, "\x8F\xB0\xA1" "b", 0), 2);
}

TEST_F(ConvTables, TimeFormattingInAnotherCodeSet) {
  setenv("LC_ALL", "C.UTF-8", 1);
  qen_init();  // the OS-locale code set is the built-in UTF-8 handle
  qen_cs_t *latin1 = open("ISO-8859-1");
  struct tm tm = {};
  tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 14;
  char out[32];
  EXPECT_EQ(qen_strftime(latin1, out, sizeof out, "\xE9t\xE9 %Y-%m-%d", &tm), 14u);
  EXPECT_STREQ(out, "\xE9t\xE9 2026-12-14");
  EXPECT_EQ(qen_strftime(latin1, out, sizeof out, "", &tm), 0u);
  EXPECT_EQ(qen_strftime(nullptr, out, sizeof out, "%Y", &tm), 4u);
  EXPECT_EQ(qen_strftime(latin1, out, 8, "\xE9t\xE9 %Y", &tm), 7u);  // cut to the buffer
  EXPECT_EQ(qen_strftime(latin1, out, sizeof out, "%d.%m.", &tm), 6u);

  struct tm parsed = {};
  const char *text = "\xE9 2026";
  EXPECT_EQ(qen_strptime(latin1, text, "\xE9 %Y", &parsed), text + 6);
  EXPECT_EQ(parsed.tm_year, 126);
  EXPECT_EQ(qen_strptime(latin1, text, nullptr, &parsed), nullptr);
  unsetenv("LC_ALL");
  setlocale(LC_ALL, "C");
}

}  // namespace
