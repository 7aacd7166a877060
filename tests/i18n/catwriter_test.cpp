// The catalogue writer: message sources, and the qen_mkcat command's output read back by the library.
#include "catwriter.h"
#include "qen_cat.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// The source lists set 2 before set 1 and messages 3, 1, 2, yet the result is sorted by set id,
// then by message id.
TEST(CatalogueWriter, ParsesMessageSourcesIntoAscendingSets) {
  std::istringstream src(
      "# comment\n"
      "\n"
      "   # indented comment\n"
      "2 7 seven\r\n"
      "1 3 tab\\there\n"
      "1 1 line\\nbreak and \\\\ backslash\n"
      "1 2\n"
      "2 5\t  padded\n");
  std::vector<catw::Set> sets;
  std::string error;
  ASSERT_TRUE(catw::parse(src, &sets, &error)) << error;
  ASSERT_EQ(2u, sets.size());
  EXPECT_EQ(1, sets[0].id);
  ASSERT_EQ(3u, sets[0].messages.size());
  EXPECT_EQ("line\nbreak and \\ backslash", sets[0].messages[0].text);
  // A line "1 2" with no text gives an empty message, not an error.
  EXPECT_EQ("", sets[0].messages[1].text);
  EXPECT_EQ("tab\there", sets[0].messages[2].text);
  EXPECT_EQ(2, sets[1].id);
  ASSERT_EQ(2u, sets[1].messages.size());
  EXPECT_EQ(5, sets[1].messages[0].id);
  // Only the single tab after the message id separates; the two spaces after it stay in the text,
  // and "\r" before "\n" is dropped.
  EXPECT_EQ("  padded", sets[1].messages[0].text);
  EXPECT_EQ("seven", sets[1].messages[1].text);
}

TEST(CatalogueWriter, RefusesMalformedSources) {
  const struct {
    const char *source, *error;
  } cases[] = {
      {"1 1 ok\n1 x text\n", "line 2:"},
      {"0 1 set id 0\n", "line 1:"},
      {"1 0 message id 0\n", "line 1:"},
      {"1 2147483648 too large\n", "line 1:"},
      {"1 1text\n", "line 1:"},
      {"1\n", "line 1:"},
      {"1 1 bad \\q escape\n", "line 1:"},
      {"1 1 trailing backslash\\\n", "line 1:"},
      {"1 1 a\n\n1 1 b\n", "line 3: message 1 1 given twice"},
  };
  for (const auto &c : cases) {
    std::istringstream src(c.source);
    std::vector<catw::Set> sets;
    std::string error;
    EXPECT_FALSE(catw::parse(src, &sets, &error)) << c.source;
    // rfind(prefix, 0) returns 0 only when the error starts with the prefix.
    EXPECT_EQ(0u, error.rfind(c.error, 0)) << c.source << " gave " << error;
  }
}

// The build compiles wvxmsg_fr.msgs with qen_mkcat; the library reads it back.
TEST(CatalogueWriter, CompiledSourceReadsBack) {
  const std::string path = CAT_SEEDS_DIR "/wvxmsg_fr.cat";
  // A name containing a slash is opened as a path, with no NLSPATH search.
  qen_cat_t *cat = qen_catopen(path.c_str(), 0, nullptr);
  ASSERT_NE(nullptr, cat) << path;
  qen_cs_t *utf8 = qen_cs_new("UTF8");
  EXPECT_STREQ("WVXBC0020E Mémoire insuffisante.", qen_catgets(cat, 1, 20, "", utf8));
  EXPECT_STREQ("WVXFH0036W Impossible de charger le jeu de caractères %s.\nLe texte est enregistré en UTF-8.",
               qen_catgets(cat, 1, 36, "", utf8));
  EXPECT_STREQ("Deuxième ensemble", qen_catgets(cat, 2, 1, "", utf8));
  // Message 1 2 is absent from the compiled catalogue, so the given default comes back.
  EXPECT_STREQ("absent", qen_catgets(cat, 1, 2, "absent", utf8));
  EXPECT_EQ(0, qen_catclose_fully(cat));
}

}  // namespace
