// Catalogue files opened by path: lookups by set and message id, and files that are refused whole
// (catalogue NULL) or per set (default texts) because they are malformed or hostile.
#include "cat_fixture.h"
#include "qen_cat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using catfix::patch;
using catfix::set_of;

// Every lookup passes this as its default, so getting it back shows that nothing was found.
const char *const kDflt = "default";

const std::vector<catw::Set> kThreeSets = {set_of(1, {"one", "two"}), set_of(2, {"deux"}), set_of(3, {"trois"})};

TEST(CatalogueFile, LooksUpTextsBySetAndMessage) {
  catfix::TempDir dir;
  // Ids 1, 5, 9 and 1000 leave gaps and a large last id; set 7 has no messages, and sets 2, 4 to 6
  // and 8 to 99 do not exist.
  catw::Set sparse{3, {{1, "a"}, {5, "e"}, {9, "i"}, {1000, "k"}}};
  catfix::write(dir / "c.cat",
                catfix::image({set_of(1, {"one", "two", "three"}), sparse, catw::Set{7, {}}, set_of(100, {"hundred"})}));
  qen_cat_t *cat = qen_catopen((dir / "c.cat").c_str(), 0, nullptr);
  ASSERT_NE(nullptr, cat);

  // Each case gives a set id, a message id and the expected text. Ids 0, negative ids and ids past
  // the last one (message 4 of set 1, set 101) must all give the default, as must any message of
  // the empty set 7.
  const struct {
    int set, msg;
    const char *text;
  } cases[] = {
      {1, 1, "one"},  {1, 3, "three"}, {1, 4, kDflt},  {1, 0, kDflt},    {1, -1, kDflt},
      {3, 1, "a"},    {3, 5, "e"},     {3, 9, "i"},    {3, 1000, "k"},   {3, 6, kDflt},  {3, 1001, kDflt},
      {7, 1, kDflt},  {100, 1, "hundred"}, {2, 1, kDflt}, {0, 1, kDflt}, {-1, 1, kDflt}, {101, 1, kDflt},
  };
  for (const auto &c : cases) EXPECT_STREQ(c.text, qen_catgets(cat, c.set, c.msg, kDflt, nullptr)) << c.set << " " << c.msg;
  // A null catalogue also gives the default text.
  EXPECT_STREQ(kDflt, qen_catgets(nullptr, 1, 1, kDflt, nullptr));
  EXPECT_EQ(0, qen_catclose_fully(cat));
}

// The file format, pinned by a catalogue given as bytes: a header, one set and its two messages, every
// number big-endian. The loader reads it and the writer writes exactly it.
TEST(CatalogueFile, FormatIsPinnedByFixedBytes) {
  // The offsets add up as follows: the 28-byte header ends at 28, the 28-byte set record ends at
  // 56, and the two 12-byte message records end at 80. The 9 text bytes "hello\0hi\0" put message
  // 773 at offset 6. Read big-endian, 0,0,1,2 is 258 and 0,0,3,4 is 772.
  const unsigned char bytes[] = {
      // header: magic, major 1, minor 0, flags 0, 1 set, first set at 28
      '*', 'n', 'a', 'z', 'g', 'u', 'l', '*', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 28,
      // set 258: no next set, messages at 56, text data at 80, 9 bytes of it, 2 messages, valid
      0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 56, 0, 0, 0, 80, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 0,
      // message 772 at text offset 0, message 773 at text offset 6
      0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 3, 5, 0, 0, 0, 6, 0, 0, 0, 0,
      // text data
      'h', 'e', 'l', 'l', 'o', 0, 'h', 'i', 0};
  const std::string fixed(reinterpret_cast<const char *>(bytes), sizeof bytes);
  catfix::TempDir dir;
  catfix::write(dir / "c.cat", fixed);
  qen_cat_t *cat = qen_catopen((dir / "c.cat").c_str(), 0, nullptr);
  ASSERT_NE(nullptr, cat);
  EXPECT_STREQ("hello", qen_catgets(cat, 258, 772, kDflt, nullptr));
  EXPECT_STREQ("hi", qen_catgets(cat, 258, 773, kDflt, nullptr));
  // Message 1 lies below the set's first id, 772.
  EXPECT_STREQ(kDflt, qen_catgets(cat, 258, 1, kDflt, nullptr));
  EXPECT_EQ(0, qen_catclose_fully(cat));
  // Given the same set, the writer must produce these exact bytes.
  EXPECT_EQ(fixed, catfix::image({catw::Set{258, {{772, "hello"}, {773, "hi"}}}}));
}

// Every id of a dense set and of a sparse one is found, and every id between them is not.
TEST(CatalogueFile, FindsEveryIdOfDenseAndSparseSets) {
  catw::Set dense{1, {}}, sparse{2, {}};
  for (int32_t id = 1; id <= 300; ++id) dense.messages.push_back({id, std::to_string(id)});
  // The sparse set holds 128 ids, 5, 12, ... up to 894, followed by 0x7fffffff, the largest
  // int32_t id.
  for (int32_t id = 5; id <= 900; id += 7) sparse.messages.push_back({id, std::to_string(id)});
  sparse.messages.push_back({0x7fffffff, "max"});
  catfix::TempDir dir;
  catfix::write(dir / "c.cat", catfix::image({dense, sparse}));
  qen_cat_t *cat = qen_catopen((dir / "c.cat").c_str(), 0, nullptr);
  ASSERT_NE(nullptr, cat);
  // Ids 0 and 901 to 910 are in neither set. In the sparse range only ids with (id - 5) % 7 == 0
  // are found; for example, 12 is found and 13 is not.
  for (int id = 0; id <= 910; ++id) {
    const std::string want_dense = id >= 1 && id <= 300 ? std::to_string(id) : kDflt;
    const std::string want_sparse = id >= 5 && id <= 900 && (id - 5) % 7 == 0 ? std::to_string(id) : kDflt;
    EXPECT_EQ(want_dense, qen_catgets(cat, 1, id, kDflt, nullptr)) << id;
    EXPECT_EQ(want_sparse, qen_catgets(cat, 2, id, kDflt, nullptr)) << id;
  }
  EXPECT_STREQ("max", qen_catgets(cat, 2, 0x7fffffff, kDflt, nullptr));
  EXPECT_EQ(0, qen_catclose_fully(cat));
}

TEST(CatalogueFile, DeletedSetIsSkipped) {
  catfix::TempDir dir;
  std::string img = catfix::image(kThreeSets);
  // Set 2 is marked invalid and the header counts only the two valid sets. Set 3 must still be
  // found, so the deleted set is walked past without being counted.
  patch<MCSetTDisk>(&img, catfix::set_at(img, 1), [](MCSetTDisk &s) { s.invalid = 1; });
  patch<MCHeaderT>(&img, 0, [](MCHeaderT &h) { h.num_sets = 2; });
  catfix::write(dir / "c.cat", img);
  qen_cat_t *cat = qen_catopen((dir / "c.cat").c_str(), 0, nullptr);
  ASSERT_NE(nullptr, cat);
  EXPECT_STREQ("two", qen_catgets(cat, 1, 2, kDflt, nullptr));
  EXPECT_STREQ(kDflt, qen_catgets(cat, 2, 1, kDflt, nullptr));
  EXPECT_STREQ("trois", qen_catgets(cat, 3, 1, kDflt, nullptr));
  EXPECT_EQ(0, qen_catclose_fully(cat));
}

// The chain is followed only until the header's number of sets is reached: what the last set's link
// holds does not matter, even a link back to the first set.
TEST(CatalogueFile, ChainEndsAtTheNumberOfSets) {
  catfix::TempDir dir;
  std::string img = catfix::image(kThreeSets);
  // The last set's link now points back at the first set; with num_sets still 3, the loader must
  // stop before following it.
  patch<MCSetTDisk>(&img, catfix::set_at(img, 2), [&img](MCSetTDisk &s) { s.next_set = static_cast<int32_t>(catfix::set_at(img, 0)); });
  catfix::write(dir / "c.cat", img);
  qen_cat_t *cat = qen_catopen((dir / "c.cat").c_str(), 0, nullptr);
  ASSERT_NE(nullptr, cat);
  EXPECT_STREQ("trois", qen_catgets(cat, 3, 1, kDflt, nullptr));
  EXPECT_EQ(0, qen_catclose_fully(cat));
}

using Change = std::function<void(std::string *)>;

// These helpers give the offsets of the first and second set records in a fresh kThreeSets image,
// which is built the same way as the images the cases patch, so the offsets match.
size_t set0() { return catfix::set_at(catfix::image(kThreeSets), 0); }
size_t set1() { return catfix::set_at(catfix::image(kThreeSets), 1); }

// This wraps a patch of one Record at a fixed offset as a Change, so that each case is applied to
// its own fresh image.
template <typename Record>
Change change(size_t offset, std::function<void(Record &)> f) {
  return [offset, f](std::string *img) { patch<Record>(img, offset, f); };
}

TEST(CatalogueFile, RefusesMalformedHeadersAndSetChains) {
  // The image size is used to put offsets and lengths beyond the end of the file.
  const int32_t size = static_cast<int32_t>(catfix::image(kThreeSets).size());
  const struct {
    const char *what;
    Change change;
  } cases[] = {
      {"wrong magic", change<MCHeaderT>(0, [](MCHeaderT &h) { h.magic[1] = 'N'; })},
      {"major version 2", change<MCHeaderT>(0, [](MCHeaderT &h) { h.major = 2; })},
      {"no sets", change<MCHeaderT>(0, [](MCHeaderT &h) { h.num_sets = 0; })},
      {"negative number of sets", change<MCHeaderT>(0, [](MCHeaderT &h) { h.num_sets = -1; })},
      {"more sets than the chain has", change<MCHeaderT>(0, [](MCHeaderT &h) { h.num_sets = 4; })},
      {"more sets than the file holds", change<MCHeaderT>(0, [](MCHeaderT &h) { h.num_sets = 0x7fffffff; })},
      {"first set past the end", change<MCHeaderT>(0, [size](MCHeaderT &h) { h.first_set = size - 20; })},
      {"negative first set", change<MCHeaderT>(0, [](MCHeaderT &h) { h.first_set = -28; })},
      {"chain loops back to the first set",
       [](std::string *img) {
         // Five sets are claimed while set 1 links back to set 0, so reaching the count would mean
         // visiting sets again.
         patch<MCHeaderT>(img, 0, [](MCHeaderT &h) { h.num_sets = 5; });
         patch<MCSetTDisk>(img, set1(), [](MCSetTDisk &s) { s.next_set = static_cast<int32_t>(set0()); });
       }},
      {"deleted set that loops on itself",
       [](std::string *img) {
         // A deleted set whose link points at itself would never reach the next set.
         patch<MCSetTDisk>(img, set1(), [](MCSetTDisk &s) {
           s.invalid = 1;
           s.next_set = static_cast<int32_t>(set1());
         });
       }},
      {"set ids not ascending", change<MCSetTDisk>(set1(), [](MCSetTDisk &s) { s.set_id = 1; })},
      {"set id 0", change<MCSetTDisk>(set0(), [](MCSetTDisk &s) { s.set_id = 0; })},
      {"message records past the end", change<MCSetTDisk>(set0(), [](MCSetTDisk &s) { s.num_msgs = 1000; })},
      {"negative number of messages", change<MCSetTDisk>(set0(), [](MCSetTDisk &s) { s.num_msgs = -1; })},
      {"text data past the end", change<MCSetTDisk>(set0(), [size](MCSetTDisk &s) { s.data_len = size; })},
      {"negative text data offset", change<MCSetTDisk>(set0(), [](MCSetTDisk &s) { s.data = -4; })},
  };
  catfix::TempDir dir;
  int n = 0;
  for (const auto &c : cases) {
    std::string img = catfix::image(kThreeSets);
    c.change(&img);
    const std::string path = dir / ("c" + std::to_string(n++) + ".cat");
    catfix::write(path, img);
    // Every case must refuse the whole file, not just one set.
    EXPECT_EQ(nullptr, qen_catopen(path.c_str(), 0, nullptr)) << c.what;
  }
}

TEST(CatalogueFile, TruncatedFileIsRefusedAtEveryLength) {
  catfix::TempDir dir;
  const std::string img = catfix::image(kThreeSets);
  // Every prefix of the image, from 0 bytes up to one byte short, must be refused.
  for (size_t len = 0; len < img.size(); ++len) {
    const std::string path = dir / ("c" + std::to_string(len) + ".cat");
    catfix::write(path, img.substr(0, len));
    EXPECT_EQ(nullptr, qen_catopen(path.c_str(), 0, nullptr)) << len << " bytes";
  }
}

TEST(CatalogueFile, MalformedMessagesLeaveTheirSetUnread) {
  const std::vector<catw::Set> sets = {set_of(1, {"first", "second", "third"}), set_of(2, {"ok"})};
  const std::string base = catfix::image(sets);
  // msg0 and msg1 are the first two message records of set 1, and data_len is the length of set
  // 1's text data. A text offset equal to data_len would start just past that data.
  const size_t msg0 = catfix::msg_at(base, 0, 0), msg1 = catfix::msg_at(base, 0, 1);
  const int32_t data_len = catfix::read<MCSetTDisk>(base, catfix::set_at(base, 0)).data_len;
  // Each case breaks one message record of set 1. Offsets 0 and 2 fall on or inside "first", which
  // message 1 already owns.
  const struct {
    const char *what;
    Change change;
  } cases[] = {
      {"shared text offset", change<MCMsgTDisk>(msg1, [](MCMsgTDisk &m) { m.offset = 0; })},
      {"overlapping texts", change<MCMsgTDisk>(msg1, [](MCMsgTDisk &m) { m.offset = 2; })},
      {"text at the end of the data", change<MCMsgTDisk>(msg1, [data_len](MCMsgTDisk &m) { m.offset = data_len; })},
      {"text past the data", change<MCMsgTDisk>(msg1, [](MCMsgTDisk &m) { m.offset = 0x7fffff00; })},
      {"negative text offset", change<MCMsgTDisk>(msg0, [](MCMsgTDisk &m) { m.offset = -1; })},
      {"message ids not ascending", change<MCMsgTDisk>(msg1, [](MCMsgTDisk &m) { m.msg_id = 1; })},
      {"message id 0", change<MCMsgTDisk>(msg0, [](MCMsgTDisk &m) { m.msg_id = 0; })},
  };
  catfix::TempDir dir;
  int n = 0;
  for (const auto &c : cases) {
    std::string img = base;
    c.change(&img);
    const std::string path = dir / ("c" + std::to_string(n++) + ".cat");
    catfix::write(path, img);
    qen_cat_t *cat = qen_catopen(path.c_str(), 0, nullptr);
    ASSERT_NE(nullptr, cat) << c.what;
    // One bad record makes all of set 1 unread, so ids 0 to 3 give the default, while set 2 in the
    // same file still answers "ok".
    for (int msg = 0; msg <= 3; ++msg) EXPECT_STREQ(kDflt, qen_catgets(cat, 1, msg, kDflt, nullptr)) << c.what;
    EXPECT_STREQ("ok", qen_catgets(cat, 2, 1, kDflt, nullptr)) << c.what;
    EXPECT_EQ(0, qen_catclose_fully(cat));
  }
}

TEST(CatalogueFile, TextWithoutEndStopsAtItsData) {
  catfix::TempDir dir;
  std::string img = catfix::image({set_of(1, {"first", "last"})});
  img.back() = '!';  // the NUL after the last text
  catfix::write(dir / "c.cat", img);
  qen_cat_t *cat = qen_catopen((dir / "c.cat").c_str(), 0, nullptr);
  ASSERT_NE(nullptr, cat);
  EXPECT_STREQ("first", qen_catgets(cat, 1, 1, kDflt, nullptr));
  // With its NUL overwritten, the last text runs to the end of the set's text data and stops
  // there, which gives "last!".
  EXPECT_STREQ("last!", qen_catgets(cat, 1, 2, kDflt, nullptr));
  EXPECT_EQ(0, qen_catclose_fully(cat));
}

}  // namespace
