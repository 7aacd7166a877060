// Canonical locale names and canonical languages, and the helpers that cut, allocate and read LANG.
#include "qen_loc.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// One input name and the two canonical forms it must give.
struct LocCase {
  const char *name;
  const char *locale;    // canonical locale name
  const char *language;  // canonical language
};

// Code sets (.UTF-8), modifiers (@euro) and trailing code pages (437) are dropped from the locale.
// The language is lower case and the territory upper case. Aliases such as american, japanese and
// cz map to fixed names. Names that no rule maps keep only their first five characters as the
// language, as english and C.UTF-8 show.
const LocCase kLocCases[] = {
    {"en_US.UTF-8", "en_US", "C"},
    {"EN-us", "en_US", "C"},
    {"enUS437", "en_US", "C"},
    {"en_US", "en_US", "C"},
    {"de_DE@euro", "de_DE", "de"},
    {"fr_CA", "fr_CA", "fr_FR"},
    {"fr", "fr", "fr_FR"},
    {"zh_TW", "zh_TW", "zh_TW"},
    {"zh_HK", "zh_HK", "zh_CN"},
    {"ja_JP.eucJP", "ja_JP", "ja_JP"},
    {"pt_BR.UTF-8", "pt_BR", "pt_BR"},
    {"english", "english", "engli"},
    {"POSIX", "POSIX", "POSIX"},
    {"C.UTF-8", "C.UTF-8", "C.UTF"},
    {"", "", ""},
    {"C", "C", "C"},
    {"american", "C", "C"},
    {"Ar_AA", "ar", "ar"},
    {"cz", "cs", "cs"},
    {"japanese", "ja_JP", "ja_JP"},
    {"Jp_JP", "ja_JP", "ja_JP"},
    {"jp_jp", "jp_JP", "jp"},    // the alias table is case-sensitive; the rules apply instead
    {"es_ES9", "es_ES9", "es"},  // a digit after the territory keeps the name whole
};

TEST(LocaleNames, CanonicalForms) {
  for (const LocCase &c : kLocCases) {
    char loc[64], lang[64];
    // Both calls return 0 for every case, the empty name included.
    EXPECT_EQ(0, qen_canonical_loc(c.name, loc, sizeof loc));
    EXPECT_EQ(0, qen_canonical_lang(c.name, lang, sizeof lang));
    EXPECT_STREQ(c.locale, loc) << "locale of " << c.name;
    EXPECT_STREQ(c.language, lang) << "language of " << c.name;
  }
}

TEST(LocaleNames, ResultsAreCutToTheBuffer) {
  char buf[8] = "xxxxxxx";
  // Size 3 leaves room for two characters and the NUL, so "de_DE" becomes "de"; for the same
  // reason the language fr_FR becomes "fr_" with size 4.
  qen_canonical_loc("de_DE", buf, 3);
  EXPECT_STREQ("de", buf);
  qen_canonical_lang("fr_CA", buf, 4);
  EXPECT_STREQ("fr_", buf);
  buf[0] = 'x';
  // Size 0 writes nothing at all, not even the NUL.
  qen_canonical_loc("de_DE", buf, 0);
  EXPECT_EQ('x', buf[0]);

  const std::string longname(40, 'q');
  char *loc = qen_loc_new(longname.c_str());
  ASSERT_NE(nullptr, loc);
  // The 40-character name comes back with only its first 31 characters.
  EXPECT_EQ(longname.substr(0, 31), loc);
  EXPECT_EQ(0, qen_loc_free(loc));
  // Freeing a null locale is allowed and still returns 0.
  EXPECT_EQ(0, qen_loc_free(nullptr));
}

TEST(LocaleNames, OsLangNameReadsLang) {
  const struct {
    const char *lang;  // nullptr: unset
    const char *expected;
  } cases[] = {{nullptr, "C"}, {"", "C"}, {"de_DE.UTF-8", "de_DE.UTF-8"}};
  for (const auto &c : cases) {
    if (c.lang) setenv("LANG", c.lang, 1);
    else unsetenv("LANG");
    char buf[32];
    EXPECT_EQ(0, qen_os_lang_name(buf, sizeof buf));
    EXPECT_STREQ(c.expected, buf);
  }
}

TEST(LocaleNames, SetlocaleFallsBackToC) {
  EXPECT_STREQ("C", qen_setlocale(LC_MESSAGES, "C"));
  // An unknown name falls back to "C" instead of failing, and so does the query with nullptr.
  EXPECT_STREQ("C", qen_setlocale(LC_MESSAGES, "xx_NOWHERE.nothing"));
  EXPECT_STREQ("C", qen_setlocale(LC_MESSAGES, nullptr));
}

}  // namespace
