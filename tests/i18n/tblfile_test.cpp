// Table files: the search order of the table directories, alias files and their chains, the default
// code set's fallback, and broken or hostile table images, which are refused instead of being read
// out of bounds.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "../../i18n/qen_table.h"
#include "qen_test_util.h"

using namespace qen_test;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path &p, const std::string &data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

uint16_t get16(const std::string &img, size_t off) {
  return static_cast<uint16_t>(static_cast<uint8_t>(img[off]) | static_cast<uint8_t>(img[off + 1]) << 8);
}
void put16(std::string &img, size_t off, uint16_t v) {
  img[off] = static_cast<char>(v & 0xFF);
  img[off + 1] = static_cast<char>(v >> 8);
}
void put32(std::string &img, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) img[off + i] = static_cast<char>(v >> (8 * i));
}

class TableFiles : public QenTest {
 protected:
  fs::path dir;
  fs::path cwd = fs::current_path();

  void SetUp() override {
    QenTest::SetUp();
    char tmpl[] = "/tmp/qen_tblfile.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    fs::current_path(cwd);
    fs::remove_all(dir);
    QenTest::TearDown();
  }

  static std::string compiled(const char *file) {
    return read_file(fs::path(getenv("VEMK_BINARY_DIR")) / "i18n" / "codeset" / file);
  }
  // The Latin-1 table carrying another code-set name.
  static std::string named(const std::string &name) {
    std::string img = compiled("ISO88591");
    img.replace(qen::kTblName, 32, std::string(32, '\0'));
    img.replace(qen::kTblName, name.size(), name);
    return img;
  }
  // The name of the handle that `name` opens, or "(none)".
  static std::string opened(const std::string &name) {
    qen_cs_t *cs = qen_cs_new(name.c_str());
    std::string n = cs ? cs->name : "(none)";
    qen_cs_free(cs);
    return n;
  }
};

TEST_F(TableFiles, SearchOrderOfTheTableDirectories) {
  setenv("QENDIR", (dir / "q").c_str(), 1);
  setenv("BINDIR", (dir / "b" / "bin").c_str(), 1);
  fs::create_directories(dir / "b" / "bin");
  fs::create_directories(dir / "w");
  fs::current_path(dir / "w");
  const fs::path places[] = {dir / "q" / "codeset" / "TESTCS", dir / "q" / "TESTCS",
                             dir / "b" / "generic" / "codeset" / "TESTCS", dir / "w" / "TESTCS"};
  const char *names[] = {"IN-CODESET", "IN-QENDIR", "IN-BINDIR", "IN-CWD"};
  for (int i = 0; i < 4; i++) write_file(places[i], named(names[i]));
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(opened("test-cs"), names[i]);
    fs::remove(places[i]);
  }
  EXPECT_EQ(opened("test-cs"), "(none)");
  write_file(dir / "w" / "sub" / "T", named("BY-PATH"));
  EXPECT_EQ(opened((dir / "w" / "sub" / "T").string()), "BY-PATH");
  EXPECT_EQ(opened("sub/T"), "BY-PATH");
}

TEST_F(TableFiles, AliasChainsEndAfterFiveFiles) {
  setenv("QENDIR", dir.c_str(), 1);
  write_file(dir / "codeset" / "ISO88591", compiled("ISO88591"));
  write_file(dir / "codeset" / "A4", " ISO88591\r\n");
  const char *chain[] = {"A0", "A1", "A2", "A3", "A4"};
  for (int i = 0; i < 4; i++) write_file(dir / "codeset" / chain[i], chain[i + 1]);
  EXPECT_EQ(opened("A1"), "ISO88591");  // A1, A2, A3, A4, the table
  EXPECT_EQ(opened("A0"), "(none)");    // one alias too many
  write_file(dir / "codeset" / "LOOP", "LOOP");
  EXPECT_EQ(opened("LOOP"), "(none)");
}

TEST_F(TableFiles, ShortFileIsAnAliasFile) {
  setenv("QENDIR", dir.c_str(), 1);
  std::string text(qen::kTblMinSize, ' ');
  text.replace(qen::kTblMagic, 3, "ucv");  // starts like a table; as an alias it names "ucv"
  write_file(dir / "codeset" / "ucv", named("BEHIND-ALIAS"));
  write_file(dir / "codeset" / "SHORT", text.substr(0, qen::kTblMinSize - 1));
  write_file(dir / "codeset" / "LONG", text);  // a table whose page area lies beyond its end
  EXPECT_EQ(opened("short"), "BEHIND-ALIAS");
  EXPECT_EQ(opened("long"), "(none)");
}

TEST_F(TableFiles, DefaultCodeSetFallsBackToDefaultTable) {
  setenv("QENDIR", dir.c_str(), 1);
  write_file(dir / "codeset" / "ISO88591", compiled("ISO88591"));
  write_file(dir / "codeset" / "DEFAULT", "ISO88591");
  setenv("QEN_CODESET", "no-such-code-set", 1);
  qen_init();
  EXPECT_STREQ(qen_get_cs_name(nullptr), "ISO88591");
  char out[8];
  EXPECT_EQ(qen_from_utf8(nullptr, "\xC3\xA9", -1, out, sizeof out), 2);
  EXPECT_STREQ(out, "\xE9");
  qen_cs_free(qen_get_def_cs());  // freeing the default makes conversions pass bytes through
  EXPECT_EQ(qen_from_utf8(nullptr, "\xC3\xA9", -1, out, sizeof out), 3);
  EXPECT_STREQ(out, "\xC3\xA9");
}

// Each damage of a compiled table that a converter would read out of bounds must be refused.
TEST_F(TableFiles, BrokenImagesAreRefused) {
  using Damage = std::function<void(std::string &)>;
  auto page_area = [](const std::string &img) { return static_cast<uint32_t>(get16(img, 0) | get16(img, 2) << 16); };
  struct Case {
    const char *file, *what;
    Damage damage;
  } cases[] = {
      {"ISO88591", "page area beyond the end", [](std::string &i) { put32(i, 0, 0x7FFFFFFF); }},
      {"ISO88591", "from-UCS page beyond the end",
       [](std::string &i) { put16(i, qen::kTblFromIndex + 2 * 0x20, 0xFFFE); }},
      {"ISO88591", "cut inside a page", [](std::string &i) { i.resize(i.size() - 1); }},
      {"BIG5", "lead page beyond the end", [](std::string &i) { put16(i, qen::kTblToUcs + 2 * 0xA4, 0x8000); }},
      {"BIG5", "single-byte page beyond the end", [](std::string &i) { put16(i, qen::kTblToUcs, 0x8000); }},
      {"IBM939", "double-byte page beyond the end", [](std::string &i) { put16(i, qen::kTblToUcs + 2 * 0x45, 0x8000); }},
      {"SJIS", "tree node beyond the end", [](std::string &i) { put16(i, qen::kTblToUcs + 2 * 0x88, 0xFFF0); }},
      {"SJIS", "tree node longer than the file",
       [&](std::string &i) { put16(i, page_area(i) + 4 * get16(i, qen::kTblToUcs + 2 * 0x88), 0xFFF0); }},
      {"EUCJP", "prefix record beyond the end",
       [&](std::string &i) {
         uint32_t page = page_area(i) + 4 * get16(i, qen::kTblFromIndex + 2 * 0x4E);
         put16(i, page, 0x7000);  // U+4E00's prefix number
       }},
      {"EUCJP", "prefix longer than its record", [&](std::string &i) { put16(i, page_area(i) + 14, 15); }},
      {"GB18030", "section beyond the end", [](std::string &i) { put16(i, qen::kTblGbSection, 0xFFF0); }},
      {"GB18030", "regions out of order",
       [](std::string &i) { put32(i, get16(i, qen::kTblGbSection) + qen::kGbToRanges, 0); }},
      {"GB18030", "bucket names a range beyond the ranges",
       [](std::string &i) {
         uint32_t sec = get16(i, qen::kTblGbSection);
         uint32_t buckets = get16(i, sec + qen::kGbFromBuckets);
         put16(i, sec + qen::kGbArray + 2 * buckets, 0x7FFF);
       }},
      {"GB18030", "table range beyond the codes",
       [](std::string &i) {
         uint32_t sec = get16(i, qen::kTblGbSection);
         uint32_t ranges = get16(i, sec + qen::kGbToRanges);
         for (uint32_t r = 0;; r++) {  // the first table range
           uint32_t at = sec + qen::kGbArray + 2 * (ranges + 4 * r);
           if (get16(i, at + 4) == qen::kGbKindTable) return put16(i, at + 6, 0xFFF0);
         }
       }},
  };
  for (const Case &c : cases) {
    std::string img = compiled(c.file);
    ASSERT_GT(img.size(), qen::kTblMinSize) << c.file;
    write_file(dir / "intact", img);
    EXPECT_NE(opened((dir / "intact").string()), "(none)") << c.file;
    c.damage(img);
    write_file(dir / "broken", img);
    EXPECT_EQ(opened((dir / "broken").string()), "(none)") << c.file << ": " << c.what;
  }
}

// A multibyte tree whose nodes point to themselves loads (every node lies inside the file) and its
// walk ends with the character's length.
TEST_F(TableFiles, SelfReferencingTreeEndsWithTheCharacter) {
  std::string img = compiled("SJIS");
  uint32_t area = static_cast<uint32_t>(get16(img, 0) | get16(img, 2) << 16);
  uint16_t node = get16(img, qen::kTblToUcs + 2 * 0x88);
  uint32_t at = area + 4 * node;
  for (uint32_t e = 0; e < get16(img, at); e++) put16(img, at + 4 + 2 * e, node);
  img[qen::kTblClass + 0x88] = static_cast<char>(200);
  write_file(dir / "loop", img);
  qen_cs_t *cs = qen_cs_new((dir / "loop").c_str());
  ASSERT_NE(cs, nullptr);
  std::string in = "\x88" + std::string(199, '\xEA') + "A";
  EXPECT_EQ(hex16(to_ucs2(cs, in)), hex16({node, 0x41}));
  EXPECT_EQ(hex16(to_ucs2(cs, in.substr(0, 150))), "");  // cut: the character is incomplete
  qen_cs_free(cs);
}

// Every compiled table uses its image to the last byte, so every truncation of it is refused: cut to just
// its header, one byte into its pages, at steps through the pages and one byte short of the end.
TEST_F(TableFiles, TruncatedImagesNeverReadOutOfBounds) {
  for (const char *file : {"ISO88591", "IBM1047", "BIG5", "SJIS", "EUCJP", "IBM939", "GB18030"}) {
    std::string img = compiled(file);
    ASSERT_GT(img.size(), qen::kTblMinSize + 1) << file;
    std::vector<size_t> cuts = {qen::kTblMinSize, qen::kTblMinSize + 1, img.size() / 2, img.size() - 1};
    for (size_t size = qen::kTblMinSize; size < img.size(); size += 1 + (img.size() - qen::kTblMinSize) / 37)
      cuts.push_back(size);
    for (size_t size : cuts) {
      write_file(dir / "cut", img.substr(0, size));
      qen_cs_t *cs = qen_cs_new((dir / "cut").c_str());
      EXPECT_EQ(cs, nullptr) << file << " cut to " << size << " of " << img.size() << " bytes";
      qen_cs_free(cs);
    }
  }
}

}  // namespace
