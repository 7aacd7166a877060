// The catalogue search: the locale chosen from the arguments and the environment, the candidate locale
// names and flags, the NLSPATH elements and their expansion, and the order in which paths are tried.
// Every test runs in a temporary working directory, so relative search paths land there.
#include "cat_fixture.h"
#include "qen_cat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char *const kDflt = "default";

class CatalogueSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
    for (const char *var : {"NLSPATH", "LANG", "LC_ALL", "LC_MESSAGES"}) unsetenv(var);
  }
  void TearDown() override { fs::current_path(old_cwd_); }

  /* Writes a catalogue at path whose message 1 1 is the path itself. */
  static void write_labelled(const std::string &path) {
    catfix::write(path, catfix::image({catfix::set_of(1, {path})}));
  }

  /* Opens name and returns the label of the catalogue found ("" for none), closing it fully so that the
   * cache does not answer the next lookup. */
  static std::string found(const char *name, int flags, const char *locale) {
    qen_cat_t *cat = qen_catopen(name, flags, locale);
    if (cat == nullptr) return "";
    std::string label = qen_catgets(cat, 1, 1, kDflt, nullptr);
    EXPECT_EQ(0, qen_catclose_fully(cat));
    return label;
  }

  catfix::TempDir dir_;
  fs::path old_cwd_;
};

TEST_F(CatalogueSearch, TriesElementsInOrderAndCandidatesWithinEach) {
  // fr_CA: candidates fr_CA, fr, fr_FR (canonical language), C; the second element uses only languages.
  setenv("NLSPATH", "msgs/%L/%N.cat:msgs/%l/%N", 1);
  const std::vector<std::string> order = {"msgs/fr_CA/NAME.cat", "msgs/fr/NAME.cat", "msgs/fr_FR/NAME.cat",
                                          "msgs/C/NAME.cat", "msgs/fr/NAME", "msgs/C/NAME"};
  for (size_t first = 0; first < order.size(); ++first) {
    fs::remove_all("msgs");
    for (size_t k = first; k < order.size(); ++k) write_labelled(order[k]);
    EXPECT_EQ(order[first], found("NAME", 0, "fr_CA"));
  }
}

TEST_F(CatalogueSearch, ExpandsEveryDirective) {
  const struct {
    const char *nlspath, *locale, *path;
  } cases[] = {
      {"%N.cat", "fr_FR", "NAME.cat"},
      {"%L/%l/%t/%c/%N", "xyz_AB.UTF-8", "xyz_AB.UTF-8/xyz/AB/UTF-8/NAME"},
      {"%l.%t.%c.%N", "de_DE@euro", "de.DE..NAME"},
      {"%l+%t+%c+%N", "C.UTF-8", "C++UTF-8+NAME"},
      {"%l+%t+%c+%N", "english", "english+++NAME"},
      {"%x%N%", "fr_FR", "%xNAME%"},
      {"a:b/%N", "fr_FR", "a:b/NAME"},             // a ":" second in its element belongs to it
      {"nowhere:%N.cat", "fr_FR", "NAME.cat"},      // elsewhere ":" separates elements
      {"nowhere;b:%N.cat", "fr_FR", "b:NAME.cat"},  // and so does ";"
  };
  for (const auto &c : cases) {
    setenv("NLSPATH", c.nlspath, 1);
    write_labelled(c.path);
    // Only the canonical locale name is tried.
    EXPECT_EQ(c.path, found("NAME", QEN_CAT_NO_LANG2 | QEN_CAT_NO_CANLANG | QEN_CAT_NO_C, c.locale)) << c.nlspath;
    fs::remove(c.path);
  }
}

TEST_F(CatalogueSearch, DefaultPathIsTheWorkingDirectory) {
  setenv("LANG", "en_US.UTF-8", 1);
  write_labelled("wvxmsg.cat");
  EXPECT_EQ("wvxmsg.cat", found("wvxmsg", 0, nullptr));
  setenv("NLSPATH", "", 1);
  EXPECT_EQ("wvxmsg.cat", found("wvxmsg", 0, nullptr));
}

TEST_F(CatalogueSearch, LocaleAndFlagsChooseTheCandidates) {
  const struct {
    int flags;
    const char *locale, *lc_all, *lc_messages, *lang;  // nullptr: not given, not set
    std::vector<std::string> dirs;                      // catalogues present, one per locale directory
    const char *expected;                               // directory of the catalogue found, "" for none
  } cases[] = {
      {0, "fr_CA", nullptr, nullptr, nullptr, {"fr", "C"}, "fr"},
      {QEN_CAT_NO_LANG2, "fr_CA", nullptr, nullptr, nullptr, {"fr", "fr_FR", "C"}, "fr_FR"},
      {QEN_CAT_NO_LANG2 | QEN_CAT_NO_CANLANG, "fr_CA", nullptr, nullptr, nullptr, {"fr", "fr_FR", "C"}, "C"},
      {QEN_CAT_NO_LANG2 | QEN_CAT_NO_CANLANG | QEN_CAT_NO_C, "fr_CA", nullptr, nullptr, nullptr, {"fr", "fr_FR", "C"}, ""},
      {QEN_CAT_NO_C, "de_DE", nullptr, nullptr, nullptr, {"C"}, ""},
      {0, "english", nullptr, nullptr, nullptr, {"engli", "C"}, "engli"},
      {0, "EN-us", nullptr, nullptr, nullptr, {"en_US", "C"}, "en_US"},
      {0, nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de_DE", "C"}, "de_DE"},
      {0, nullptr, "fr_FR", nullptr, nullptr, {"fr_FR", "C"}, "C"},  // without flag 1 only LANG counts
      {0, nullptr, nullptr, nullptr, "", {"C"}, "C"},
      {QEN_CAT_ENV_LOCALE, nullptr, "fr_FR", "de_DE", "ja_JP", {"fr_FR", "de_DE", "ja_JP"}, "fr_FR"},
      {QEN_CAT_ENV_LOCALE, nullptr, nullptr, "de_DE", "ja_JP", {"fr_FR", "de_DE", "ja_JP"}, "de_DE"},
      {QEN_CAT_ENV_LOCALE, nullptr, "", "de_DE", "ja_JP", {"de_DE", "ja_JP", "C"}, "C"},  // set but empty
      {QEN_CAT_ENV_LOCALE, nullptr, nullptr, nullptr, "ja_JP", {"ja_JP", "C"}, "ja_JP"},
      {QEN_CAT_ENV_LOCALE, "pt_PT", "fr_FR", nullptr, nullptr, {"fr_FR", "pt"}, "pt"},  // a given locale wins
  };
  setenv("NLSPATH", "cats/%L/%N.cat", 1);
  for (const auto &c : cases) {
    fs::remove_all("cats");
    for (const std::string &d : c.dirs) write_labelled("cats/" + d + "/NAME.cat");
    const std::pair<const char *, const char *> env[] = {{"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
    for (const auto &[var, value] : env) value ? setenv(var, value, 1) : unsetenv(var);
    const std::string expected = *c.expected ? std::string("cats/") + c.expected + "/NAME.cat" : "";
    EXPECT_EQ(expected, found("NAME", c.flags, c.locale)) << "flags " << c.flags << " locale "
                                                         << (c.locale ? c.locale : "(none)");
  }
}

TEST_F(CatalogueSearch, CandidateThatDoesNotLoadDoesNotEndTheSearch) {
  setenv("NLSPATH", "cats/%L/%N.cat", 1);
  catfix::write("cats/fr_CA/NAME.cat", "not a catalogue");
  fs::create_directories("cats/fr/NAME.cat");
  write_labelled("cats/fr_FR/NAME.cat");
  EXPECT_EQ("cats/fr_FR/NAME.cat", found("NAME", 0, "fr_CA"));
}

TEST_F(CatalogueSearch, NamesWithASlashArePaths) {
  setenv("NLSPATH", "%N.cat", 1);
  write_labelled("sub/NAME.cat");
  write_labelled("back\\slash");
  write_labelled("NAME.cat");
  EXPECT_EQ("sub/NAME.cat", found("sub/NAME.cat", 0, nullptr));
  EXPECT_EQ("back\\slash", found("back\\slash", 0, nullptr));
  EXPECT_EQ("", found("sub/NAME", 0, nullptr));  // no search path for a path
  EXPECT_EQ("", found("", 0, nullptr));
  EXPECT_EQ(nullptr, qen_catopen(nullptr, 0, nullptr));
}

}  // namespace
