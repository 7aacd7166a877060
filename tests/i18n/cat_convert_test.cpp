// Conversion of catalogue texts: each set's texts are converted to the default code set of the moment
// the set is loaded; the UTF-8 handle gets the stored text, any other handle a conversion into the
// message's scratch buffer. The tables are those compiled at build time.
#include "cat_fixture.h"
#include "qen_cat.h"
#include "qen_cs.h"

#include <gtest/gtest.h>

namespace {

// C0 8A is an overlong line feed: copied by the pass-through code set, substituted by UTF-8 output.
const std::string kRaw1 = "a\xC0\x8A" "b", kRaw2 = "c\xC0\x8A" "d";

TEST(CatalogueConversion, SetsTakeTheDefaultCodeSetOfTheirLoad) {
  catfix::TempDir dir;
  catfix::write(dir / "c.cat", catfix::image({catfix::set_of(1, {kRaw1}), catfix::set_of(2, {kRaw2})}));
  qen_cs_t *utf8 = qen_cs_new("UTF8");
  qen_set_def_cs(nullptr);  // the pass-through code set
  qen_cat_t *cat = qen_catopen((dir / "c.cat").c_str(), 0, nullptr);
  ASSERT_NE(nullptr, cat);
  EXPECT_EQ(kRaw1, qen_catgets(cat, 1, 1, "", nullptr));

  qen_set_def_cs(utf8);
  EXPECT_EQ(kRaw1, qen_catgets(cat, 1, 1, "", nullptr)) << "converted when set 1 was loaded";
  EXPECT_EQ("c?d", std::string(qen_catgets(cat, 2, 1, "", nullptr)));
  EXPECT_EQ(kRaw2, qen_catgets(cat, 2, 1, "", utf8));
  qen_set_def_cs(nullptr);
  EXPECT_EQ(0, qen_catclose_fully(cat));
}

TEST(CatalogueConversion, ServesTheDefaultCodeSetUtf8AndOtherCodeSets) {
  catfix::TempDir dir;
  catfix::write(dir / "c.cat", catfix::image({catfix::set_of(1, {"caf\xC3\xA9", "\xC3\xA0 la carte"})}));
  qen_cs_t *latin1 = qen_cs_new(QEN_TABLE_DIR "/ISO88591");
  qen_cs_t *ebcdic = qen_cs_new(QEN_TABLE_DIR "/IBM1047");
  ASSERT_NE(nullptr, latin1);
  ASSERT_NE(nullptr, ebcdic);
  qen_set_def_cs(latin1);
  qen_cat_t *cat = qen_catopen((dir / "c.cat").c_str(), 0, nullptr);
  ASSERT_NE(nullptr, cat);

  EXPECT_EQ("caf\xE9", std::string(qen_catgets(cat, 1, 1, "", nullptr)));
  EXPECT_EQ("caf\xC3\xA9", std::string(qen_catgets(cat, 1, 1, "", qen_cs_new("UTF8"))));
  const char *scratch = qen_catgets(cat, 1, 1, "", ebcdic);
  EXPECT_EQ("\x83\x81\x86\x51", std::string(scratch));
  EXPECT_EQ(scratch, qen_catgets(cat, 1, 1, "", latin1)) << "the scratch buffer is reused";
  EXPECT_EQ("caf\xE9", std::string(scratch));
  EXPECT_EQ("\xE0 la carte", std::string(qen_catgets(cat, 1, 2, "", nullptr)));

  qen_set_def_cs(nullptr);
  EXPECT_EQ(0, qen_catclose_fully(cat));
  qen_cs_free(latin1);
  qen_cs_free(ebcdic);
}

}  // namespace
