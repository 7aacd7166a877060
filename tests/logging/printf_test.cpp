// The printf engine against C printf: where they agree and where the engine departs on purpose.
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "cx_printf.h"
#include "qen_cs.h"

#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"  // the C side of rows it never runs
#endif

namespace {

const char *const SAME = "<same as ours>";

struct Outcome {
  std::string text;
  size_t result;
};

template <class Ours, class C>
void check(int line, const char *ours, size_t result, const char *cSays, Ours runOurs, C runC) {
  CxStringBuff sb = CX_STRINGBUFF_INIT;
  size_t n = runOurs(&sb);
  std::string got = sb.str == nullptr ? "" : sb.str;
  CxStringBuffDiscard(&sb);
  EXPECT_EQ(ours, got) << "row at line " << line;
  EXPECT_EQ(result, n) << "row at line " << line;
  if (cSays == nullptr) return;
  char buf[256];
  runC(buf, sizeof buf);
  EXPECT_EQ(cSays == SAME ? ours : cSays, std::string(buf)) << "C printf, row at line " << line;
}

// ROW(ours, bytes appended, what C printf writes (SAME, a text, or nullptr: not asked), format, args...)
#define ROW(ours, result, cSays, ...)                                                          \
  check(__LINE__, ours, result, cSays,                                                         \
        [&](CxStringBuff *sb) { return CxStringBuffPrintf(nullptr, sb, __VA_ARGS__); }, \
        [&](char *b, size_t n) { snprintf(b, n, __VA_ARGS__); })

TEST(Printf, AgainstCPrintf) {
  // Positional arguments and widths.
  ROW("b a", 3, SAME, "%2$s %1$s", "a", "b");
  ROW("x x", 3, SAME, "%1$s %1$s", "x");
  ROW("   42|", 6, SAME, "%1$*2$d|", 42, 5);
  ROW("", 0, nullptr, "%1$s %3$s", "a", "b", "c");  // index 2 has no type: nothing at all
  ROW("", 0, nullptr, "%2$d", 1, 2);
  // In message texts %1s and %2d are widths, not argument numbers.
  ROW("abc| 5", 6, SAME, "%1s|%2d", "abc", 5);
  // The date text of the formatters.
  ROW(".045+01:00", 10, SAME, ".%03.3d%+02.2d:%02.2d", 45, 1, 0);
  ROW(".005-05:30", 10, SAME, ".%03.3d%+02.2d:%02.2d", 5, -5, 30);
  // Integers.
  ROW("70000", 5, "4464", "%hd", 70000);  // h does not narrow
  ROW("300", 3, "44", "%hhu", 300);
  ROW("ff FF 377 0xff 0377", 19, SAME, "%x %X %o %#x %#o", 255, 255, 255, 255, 255);
  ROW("42   |00042|+42| 42|-42", 23, SAME, "%-5d|%05d|%+d|% d|%d", 42, 42, 42, 42, -42);
  ROW("|   07|", 7, SAME, "|%5.2d|", 7);
  ROW("9223372036854775807 18446744073709551615", 40, SAME, "%lld %zu", 9223372036854775807LL, SIZE_MAX);
  ROW("1234567", 7, SAME, "%'d", 1234567);  // the C locale has no separator
  ROW("1234", 4, "0x1234", "%p", reinterpret_cast<void *>(0x1234));
  ROW("0x1234", 6, SAME, "%#p", reinterpret_cast<void *>(0x1234));
  // Characters and strings.
  ROW("A|abc|   ab|ab   |", 18, SAME, "%c|%.3s|%5s|%-5s|", 'A' + 256, "abcdef", "ab", "ab");
  ROW("[]", 2, nullptr, "[%s]", static_cast<const char *>(nullptr));
  ROW("100%", 4, SAME, "%d%%", 100);
  // Floating values: at most 19 significant digits, rounded half up.
  ROW("0.13", 4, "0.12", "%.2f", 0.125);
  ROW("0.10000000000000000560", 22, "0.10000000000000000555", "%.20f", 0.1);
  ROW("3.000000 1.234568e+04 1.50E-07", 30, SAME, "%f %e %.2E", 3.0, 12345.678, 1.5e-7);
  ROW("0.0001 1e-05 1E+20 1.00000 100000 1e+06 10", 42, SAME, "%g %g %G %#g %g %g %.3g", 0.0001, 1e-5, 1e20, 1.0,
      100000.0, 1e6, 9.9996);
  ROW("  -1.50|+2.0", 12, SAME, "%7.2f|%+.1f", -1.5, 2.0);
  ROW("inf", 3, SAME, "%f", 1.0 / 0.0);
  ROW("    -", 5, "-0x1p+0", "%5a", -1.0);  // sign and fill only
  // Invalid formats write nothing.
  ROW("", 0, "2", "%.0f", 2.5);
  ROW("", 0, "00001", "%.05d", 1);
  ROW("", 0, nullptr, "%y", 1);
  ROW("", 0, nullptr, "%99999999999d", 1);  // a width beyond int is refused, not wrapped
  ROW("x", 1, nullptr, "x%.2147483647f", 1.0);  // stops at a precision too long to write
  ROW("x", 1, nullptr, "x%2147483647d", 1);     // and at a width the buffer cannot hold
}

TEST(Printf, WritingThroughNIsRefused) {
  int count = -1;
  CxStringBuff sb = CX_STRINGBUFF_INIT;
  EXPECT_EQ(1u, CxStringBuffPrintf(nullptr, &sb, "a%nb", &count));
  EXPECT_STREQ("a", sb.str);  // writing stops at the refused conversion
  EXPECT_EQ(-1, count);
  CxStringBuffDiscard(&sb);
}

TEST(Printf, WideCharactersThroughTheCodeSetLibrary) {
  qen_cs_t *utf8 = qen_cs_new("UTF8");
  ASSERT_NE(nullptr, utf8);
  const uint16_t text[] = {'h', 0xE9, 0x20AC, 0};
  const uint16_t broken[] = {'a', 'b', 0xD800, 'c', 0};  // a lone surrogate has no UTF-8 form
  struct {
    const char *format;
    const uint16_t *arg;
    const char *out;
  } cases[] = {
      {"[%ls]", text, "[h\xC3\xA9\xE2\x82\xAC]"},
      {"[%S]", text, "[h\xC3\xA9\xE2\x82\xAC]"},
      {"[%.3ls]", text, "[h\xC3\xA9]"},  // the precision counts converted bytes
      {"[%7ls]", text, "[ h\xC3\xA9\xE2\x82\xAC]"},
      {"[%ls]", broken, "[ab"},         // output stops at the character
  };
  for (auto &c : cases) {
    CxStringBuff sb = CX_STRINGBUFF_INIT;
    CxStringBuffPrintf(utf8, &sb, c.format, c.arg);
    EXPECT_STREQ(c.out, sb.str) << c.format;
    CxStringBuffDiscard(&sb);
  }
  CxStringBuff sb = CX_STRINGBUFF_INIT;
  EXPECT_EQ(3u, CxStringBuffPrintf(utf8, &sb, "%C%lc", 0xE9, 'x'));
  EXPECT_STREQ("\xC3\xA9x", sb.str);
  CxStringBuffDiscard(&sb);
}

// Grouping with a locale whose separator is a comma, compiled for this test.
TEST(Printf, GroupingFollowsTheLocale) {
  char dir[] = "/tmp/wvx_locale_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string cmd = std::string("localedef -i en_US -f UTF-8 ") + dir + "/en_US.UTF-8 >/dev/null 2>&1";
  int built = system(cmd.c_str());
  setenv("LOCPATH", dir, 1);
  const char *set = built == 0 ? setlocale(LC_NUMERIC, "en_US.UTF-8") : nullptr;
  if (set != nullptr) {
    ROW("1,234,567 -1,234 999", 20, SAME, "%'d %'d %'u", 1234567, -1234, 999u);
    ROW("1,234,567.89", 12, SAME, "%'.2f", 1234567.891);
  }
  setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  EXPECT_EQ(0, system((std::string("rm -rf ") + dir).c_str()));
  ASSERT_NE(nullptr, set) << "the en_US locale could not be compiled";
}

TEST(Printf, ArrayOfValues) {
  CxPrintfValue values[2];
  values[0].p = "id";
  values[1].i = 7;
  CxStringBuff sb = CX_STRINGBUFF_INIT;
  EXPECT_EQ(4u, CxStringBuffPrintfA(nullptr, &sb, "%2$d %1$s", values));
  EXPECT_STREQ("7 id", sb.str);
  CxStringBuffDiscard(&sb);
}

}  // namespace
