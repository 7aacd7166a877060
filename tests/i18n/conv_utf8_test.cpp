// Conversion through the built-in code sets: UTF-8 decoding and malformed input, UCS-2 and surrogate
// pairs, the resumable result codes and cursors, the whole-string forms and the pass-through handle.
#include <string.h>

#include "qen_test_util.h"

using namespace qen_test;

namespace {

class ConvUtf8 : public QenTest {
 protected:
  qen_cs_t *utf8 = qen_cs_new("UTF8");
  qen_cs_t *os = nullptr;
  void SetUp() override {
    QenTest::SetUp();
    os = qen_cs_new("INTERNAL37");
  }
  void TearDown() override {
    qen_cs_free(os);
    QenTest::TearDown();
  }
};

// Malformed UTF-8 never becomes another real character; each substitution is counted.
TEST_F(ConvUtf8, MalformedInputIsSubstituted) {
  struct Case {
    const char *in, *out;
    unsigned subs;
  } cases[] = {
      {"C0 8A", "3F", 1},                 // overlong line feed
      {"E0 80 80", "3F", 1},              // overlong NUL
      {"E2 28 A1", "3F 28 3F", 2},        // lead without continuation takes one byte; stray A1
      {"ED A0 80", "3F", 1},              // surrogate
      {"F4 90 80 80", "3F", 1},           // above U+10FFFF
      {"80 F8 FF", "3F 3F 3F", 3},        // stray bytes
      {"F0 9F 98 80 41", "F0 9F 98 80 41", 0},
      {"EF BF BF", "3F", 1},              // U+FFFF is the undefined entry
      {"C3 A9 E2 82 AC", "C3 A9 E2 82 AC", 0},
  };
  for (const Case &c : cases) {
    qen_check_subs(utf8);
    EXPECT_EQ(hex(to_utf8(utf8, unhex(c.in))), c.out) << c.in;
    EXPECT_EQ(qen_check_subs(utf8), c.subs) << c.in;
    EXPECT_EQ(hex(from_utf8(utf8, unhex(c.in))), c.out) << c.in;
    EXPECT_EQ(qen_check_subs(utf8), c.subs) << c.in;
  }
}

TEST_F(ConvUtf8, Ucs2SurrogatePairs) {
  EXPECT_EQ(hex16(to_ucs2(utf8, unhex("F0 9F 98 80"))), "D83D DE00");
  struct Case {
    const char *in, *out;
    unsigned subs;
  } cases[] = {
      {"D83D DE00", "F0 9F 98 80", 0},
      {"D83D 0041", "3F 41", 1},  // a high surrogate without its low one consumes only itself
      {"DC00 0042", "3F 42", 1},
      {"00E9 20AC", "C3 A9 E2 82 AC", 0},
  };
  for (const Case &c : cases) {
    qen_check_subs(utf8);
    EXPECT_EQ(hex(from_ucs2(utf8, unhex16(c.in))), c.out) << c.in;
    EXPECT_EQ(qen_check_subs(utf8), c.subs) << c.in;
  }
  // A high surrogate as the last unit waits for more input.
  const qen_wchar_t high[] = {0x41, 0xD83D};
  const qen_wchar_t *p = high;
  size_t n = 2, room = 8;
  char buf[8], *o = buf;
  EXPECT_EQ(qen_from_ucs2_r(utf8, &p, &n, &o, &room), QEN_CONV_PARTIAL);
  EXPECT_EQ(p, high + 1);
  EXPECT_EQ(o - buf, 1);
}

// Result codes and cursors: output full before a character, input ending inside one, resumption.
TEST_F(ConvUtf8, ResumableCursors) {
  const std::string in = unhex("41 E2 82 AC 42");
  char buf[16];
  const char *p = in.data();
  size_t n = in.size(), room = 2;
  char *o = buf;
  EXPECT_EQ(qen_to_utf8_r(utf8, &p, &n, &o, &room), QEN_CONV_FULL);
  EXPECT_EQ(p - in.data(), 1);  // at the euro sign, nothing of it written
  EXPECT_EQ(o - buf, 1);
  EXPECT_EQ(room, 1u);
  EXPECT_EQ(n, 4u);

  // The input cut inside the euro sign: result 2 with the cursor at its first byte.
  p = in.data() + 1, n = 2, room = 8, o = buf;
  EXPECT_EQ(qen_to_utf8_r(utf8, &p, &n, &o, &room), QEN_CONV_PARTIAL);
  EXPECT_EQ(p, in.data() + 1);
  EXPECT_EQ(n, 2u);
  n = 4;
  EXPECT_EQ(qen_to_utf8_r(utf8, &p, &n, &o, &room), QEN_CONV_DONE);
  EXPECT_EQ(hex(std::string(buf, o)), "E2 82 AC 42");

  // Output full before a character that needs two units.
  const std::string emoji = unhex("F0 9F 98 80");
  qen_wchar_t units[4], *u = units;
  p = emoji.data(), n = 4, room = 1;
  EXPECT_EQ(qen_to_ucs2_r(utf8, &p, &n, &u, &room), QEN_CONV_FULL);
  EXPECT_EQ(p, emoji.data());
  EXPECT_EQ(u, units);

  // End of input.
  EXPECT_EQ(qen_to_utf8_r(utf8, nullptr, nullptr, &o, &room), QEN_CONV_DONE);
}

// Length -1 reserves and writes a NUL counted in the result; a given length writes none. Output that
// does not fit is cut at a character boundary.
TEST_F(ConvUtf8, WholeStringLengths) {
  const char *text = "a\xC3\xA9";  // 3 bytes
  struct Case {
    int len, size, result;
    const char *out;
  } cases[] = {
      {3, 3, 3, "61 C3 A9"},   {-1, 3, 2, "61 00"},     {-1, 4, 4, "61 C3 A9 00"},
      {3, 2, 1, "61"},         {-1, 1, 1, "00"},        {2, 8, 1, "61"},  // given length cuts inside é
      {3, 0, 0, ""},
  };
  for (const Case &c : cases) {
    char out[8];
    memset(out, 0x55, sizeof out);
    int w = qen_to_utf8(utf8, text, c.len, out, c.size);
    EXPECT_EQ(w, c.result) << c.len << "/" << c.size;
    EXPECT_EQ(hex(std::string(out, w > 0 ? w : 0)), c.out) << c.len << "/" << c.size;
    EXPECT_EQ(out[w > 0 ? w : 0], 0x55) << "no byte beyond the result";
    w = qen_from_utf8(utf8, text, c.len, out, c.size);
    EXPECT_EQ(w, c.result) << c.len << "/" << c.size;
  }
  qen_wchar_t units[4] = {9, 9, 9, 9};
  EXPECT_EQ(qen_to_ucs2(utf8, text, -1, units, 4), 3);
  EXPECT_EQ(hex16({units[0], units[1], units[2]}), "0061 00E9 0000");
  EXPECT_EQ(qen_to_ucs2(utf8, text, 3, units, 1), 1);
  const qen_wchar_t wide[] = {0x61, 0xE9, 0};
  char out[8];
  EXPECT_EQ(qen_from_ucs2(utf8, wide, -1, out, 8), 4);
  EXPECT_STREQ(out, "a\xC3\xA9");
}

// A NULL text is empty, also when a length comes with it: nothing is read, nothing but the NUL of a
// -1 length is written, and the allocating helpers give an empty text.
TEST_F(ConvUtf8, NullTextIsEmptyWhateverItsLength) {
  for (int len : {-1, 0, 5}) {
    const int with_nul = len < 0 ? 1 : 0;
    char out[8];
    qen_wchar_t units[8];
    EXPECT_EQ(qen_to_utf8(os, nullptr, len, out, 8), with_nul) << len;
    EXPECT_EQ(qen_from_utf8(os, nullptr, len, out, 8), with_nul) << len;
    EXPECT_EQ(qen_to_ucs2(os, nullptr, len, units, 8), with_nul) << len;
    EXPECT_EQ(qen_from_ucs2(os, nullptr, len, out, 8), with_nul) << len;
    for (char *(*alloc)(qen_cs_t *, const char *, int, int *) : {qen_fromu_alloc, qen_tou_alloc}) {
      int w = -1;
      char *b = alloc(os, nullptr, len, &w);
      ASSERT_NE(b, nullptr);
      EXPECT_STREQ(b, "") << len;
      EXPECT_EQ(w, with_nul) << len;
      qen_free(b);
    }
  }
}

TEST_F(ConvUtf8, PassThrough) {
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(os->type, QEN_CS_PASSTHRU);
  EXPECT_STREQ(os->name, "");
  EXPECT_EQ(hex(to_utf8(os, unhex("41 E9 FF"))), "41 E9 FF");
  EXPECT_EQ(hex(from_utf8(os, unhex("41 C3 A9"))), "41 C3 A9");
  EXPECT_EQ(hex16(to_ucs2(os, unhex("41 E9"))), "0041 00E9");
  EXPECT_EQ(hex(from_ucs2(os, unhex16("0041 00E9 20AC"))), "41 E9 3F");
  EXPECT_EQ(qen_check_subs(os), 1u);
  EXPECT_EQ(qen_check_subs(os), 0u);
}

TEST_F(ConvUtf8, CharacterFunctions) {
  char buf[4];
  EXPECT_EQ(qen_wctomb(utf8, nullptr, 0), 0);
  EXPECT_EQ(qen_wctomb(utf8, buf, 0x20AC), 3);
  EXPECT_EQ(hex(std::string(buf, 3)), "E2 82 AC");
  EXPECT_EQ(qen_wctomb(utf8, buf, 0xD83D), -1);  // a lone high surrogate converts to nothing

  qen_wchar_t wc;
  uint32_t c32;
  EXPECT_EQ(qen_mbtowc(utf8, &wc, "\xE2\x82\xAC", 3), 3);
  EXPECT_EQ(wc, 0x20AC);
  EXPECT_EQ(qen_mbtowc(utf8, &wc, "\xE2\x82", 2), -1);
  EXPECT_EQ(qen_mbtowc(utf8, &wc, "", 1), 0);
  EXPECT_EQ(qen_mbtowc(utf8, &wc, "\xF0\x9F\x98\x80", 4), -1);  // no single unit
  EXPECT_EQ(qen_mbtowc32(utf8, &c32, "\xF0\x9F\x98\x80", 4), 4);
  EXPECT_EQ(c32, 0x1F600u);
  EXPECT_EQ(qen_mblen(utf8, "\xC3\xA9", 2), 2);
  EXPECT_EQ(qen_mblen(utf8, "", 1), 0);

  const char *s = "a\xC3\xA9" "b\x80";
  int expect[] = {0, 1, 2, 0, -1, -1};
  for (size_t pos = 0; pos < 6; pos++) EXPECT_EQ(qen_mbsbtype(utf8, s, pos), expect[pos]) << pos;
  EXPECT_EQ(qen_ismbs1st(utf8, s, 1), 1);
  EXPECT_EQ(qen_ismbs1st(utf8, s, 2), 0);

  const qen_wchar_t wide[] = {0x61, 0xE9, 0x20AC, 0};
  char out[16];
  EXPECT_EQ(qen_wcstombs(utf8, nullptr, wide, 0), 6);
  EXPECT_EQ(qen_wcstombs(utf8, out, wide, sizeof out), 6);
  EXPECT_STREQ(out, "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(qen_wcstombs(utf8, out, wide, 4), 3);  // cut before the euro sign, NUL written
  EXPECT_STREQ(out, "a\xC3\xA9");
  qen_wchar_t units[8];
  EXPECT_EQ(qen_mbstowcs(utf8, nullptr, "a\xC3\xA9", 0), 2);
  EXPECT_EQ(qen_mbstowcs(utf8, units, "a\xC3\xA9", 8), 2);
  EXPECT_EQ(hex16({units[0], units[1], units[2]}), "0061 00E9 0000");
  EXPECT_EQ(qen_mbstowcs(utf8, units, "a\xC3", 8), -1);
}

TEST_F(ConvUtf8, AllocatingHelpers) {
  int w = -1;
  char *b = qen_tou_alloc(utf8, "a\xC3\xA9", -1, &w);
  EXPECT_STREQ(b, "a\xC3\xA9");
  EXPECT_EQ(w, 4);
  qen_free(b);
  b = qen_fromu_alloc(os, "xyz", 2, &w);
  EXPECT_STREQ(b, "xy");
  EXPECT_EQ(w, 2);
  qen_free(b);

  char *slot = nullptr;
  char *first = qen_u2s(utf8, "abc", &slot);
  EXPECT_EQ(first, slot);
  EXPECT_EQ(qen_u2s(utf8, "de", &slot), first);  // the slot's buffer is reused
  EXPECT_STREQ(slot, "de");
  free(slot);
  slot = nullptr;
  EXPECT_STREQ(qen_s2u(utf8, nullptr, &slot), "");
  free(slot);
  slot = nullptr;
  EXPECT_STREQ(qen_strconv(utf8, os, "a\xC3\xA9", &slot), "a\xE9");
  free(slot);
}

}  // namespace
