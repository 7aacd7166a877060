// The process-wide catalogue cache, from empty: repeated opens give the same catalogue, closes are not
// counted, a cache whose catalogues are all in use grows, and a full cache evicts the least recently
// used catalogue that is not in use. The search path finds a catalogue whose file is gone only while it
// is cached, which shows what the cache holds.
#include "cat_fixture.h"
#include "qen_cat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(CatalogueCache, ReusesGrowsAndEvictsTheLeastRecentlyUsed) {
  catfix::TempDir dir;
  setenv("NLSPATH", (dir / "%N.cat").c_str(), 1);
  std::vector<std::string> paths;
  for (int i = 0; i <= 20; ++i) {
    paths.push_back(dir / ("c" + std::to_string(i) + ".cat"));
    catfix::write(paths.back(), catfix::image({catfix::set_of(1, {"text " + std::to_string(i)})}));
  }
  auto open = [](int i) { return qen_catopen(("c" + std::to_string(i)).c_str(), 0, "C"); };

  // Eleven catalogues in use: the ten first slots do not suffice and none may be evicted.
  std::vector<qen_cat_t *> cats;
  for (int i = 0; i <= 10; ++i) cats.push_back(open(i));
  for (int i = 0; i <= 10; ++i) std::filesystem::remove(paths[i]);
  for (int i = 0; i <= 10; ++i) {
    ASSERT_NE(nullptr, cats[i]);
    EXPECT_EQ(cats[i], open(i)) << i;
    EXPECT_EQ(0, qen_catclose(cats[i])) << i;
    EXPECT_EQ(-1, qen_catclose(cats[i])) << i;
  }
  EXPECT_EQ(-1, qen_catclose(nullptr));

  // Nine more fill the twenty slots; catalogue 0 is used again, so catalogue 1 is the least recently used.
  for (int i = 11; i <= 19; ++i) ASSERT_NE(nullptr, open(i)) << i;
  ASSERT_EQ(cats[0], open(0));
  EXPECT_EQ(0, qen_catclose(cats[0]));
  qen_cat_t *last = open(20);
  ASSERT_NE(nullptr, last);
  EXPECT_STREQ("text 20", qen_catgets(last, 1, 1, "", nullptr));

  EXPECT_EQ(nullptr, open(1));
  for (int i = 0; i <= 10; ++i) {
    if (i != 1) {
      EXPECT_EQ(cats[i], open(i)) << i;
    }
  }
  EXPECT_STREQ("text 10", qen_catgets(cats[10], 1, 1, "", nullptr));
}

}  // namespace
