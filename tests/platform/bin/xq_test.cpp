// The XML query tools: element text, empty and missing elements, attributes, children, [n] steps,
// unusable files and a refused DOCTYPE, each with its exact output and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture.h"

namespace fs = std::filesystem;

namespace {

// Each case below depends on this layout: two COLLECTION elements (the second with two NODEs), a
// NODE whose text is followed by a comment and a child, empty and blank elements, a value padded
// with spaces, non-ASCII text, an escaped ampersand in an attribute and an empty TYPE attribute.
const char kStatus[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<STATUS>
  <COLLECTIONS>
    <COLLECTION MOUNT="/c/one" TYPE="t1"><NODE ID="n1"/></COLLECTION>
    <COLLECTION MOUNT="/c/two" TYPE="">
      <NODE ID="n1">text<!-- comment --><PROCESS/></NODE>
      <NODE ID="n2"><PROCESS NAME="a &amp; b"/><PROCESS NAME="c"/></NODE>
    </COLLECTION>
  </COLLECTIONS>
  <level>3</level><empty/><blank></blank><spaced> 7 </spaced><name>grün</name>
</STATUS>
)";

// The external entity would print the machine's host name if it were ever loaded.
const char kDoctype[] = R"(<?xml version="1.0"?>
<!DOCTYPE STATUS [ <!ENTITY host SYSTEM "file:///etc/hostname"> ]>
<STATUS><level>&host;</level></STATUS>
)";

// Each test gets its own directory under the gtest temp dir, holding the three tool links and the
// three input files, all removed in TearDown.
class Xq : public testing::Test {
 protected:
  void SetUp() override {
    // The pid in the name keeps two concurrent runs of this test binary from sharing, and
    // deleting, one directory.
    dir_ = fs::path(testing::TempDir()) / ("xq_test." + std::to_string(getpid()));
    fs::create_directories(dir_);
    // The three tools are one binary under three names, and run() starts each case through its
    // link, so the name a case starts with is the name the program runs under.
    for (const char *tool : {"xq_value", "xq_kids", "xq_attr"}) fs::create_symlink(XQ_BINARY, dir_ / tool);
    std::ofstream(dir_ / "status.xml") << kStatus;
    std::ofstream(dir_ / "doctype.xml") << kDoctype;
    // The level element is never closed, so the file is not well-formed; the cases expect status 2
    // from it.
    std::ofstream(dir_ / "broken.xml") << "<STATUS><level>3</STATUS>\n";
  }
  // remove_all deletes the links themselves, not XQ_BINARY they point to.
  void TearDown() override { fs::remove_all(dir_); }

  // args is taken by value so the case table stays untouched. The first word becomes its link in
  // dir_, and every argument ending in .xml becomes a path in dir_. absent.xml is never written,
  // so it stands for a missing file; query paths such as STATUS/level pass through unchanged.
  Captured run(std::vector<std::string> args) {
    args[0] = (dir_ / args[0]).string();
    for (auto &a : args)
      if (a.ends_with(".xml")) a = (dir_ / a).string();
    return capture(args);
  }

  fs::path dir_;
};

// args as given to run(), the exact standard output expected, and the exit status.
struct Case {
  std::vector<std::string> args;
  std::string out;
  int status;
};

// Statuses: 0 when the element or attribute is found, even with empty output; 1 when it is not
// there; 2 for a bad query ([0], //, [x]), a missing, broken or DOCTYPE file, or a missing
// argument. Steps count from 1, so COLLECTION[2] is the /c/two one.
TEST_F(Xq, AnswersAndStatuses) {
  const Case cases[] = {
      {{"xq_value", "STATUS/level", "status.xml"}, "3\n", 0},
      {{"xq_value", "STATUS/spaced", "status.xml"}, " 7 \n", 0},
      {{"xq_value", "STATUS/name", "status.xml"}, "grün\n", 0},
      {{"xq_value", "STATUS/empty", "status.xml"}, "", 0},
      {{"xq_value", "STATUS/blank", "status.xml"}, "", 0},
      {{"xq_value", "STATUS/missing", "status.xml"}, "", 1},
      {{"xq_value", "OTHER/level", "status.xml"}, "", 1},
      {{"xq_value", "STATUS/COLLECTIONS/COLLECTION[2]/NODE[1]", "status.xml"}, "text\n", 0},
      {{"xq_value", "STATUS/COLLECTIONS/COLLECTION[3]", "status.xml"}, "", 1},
      {{"xq_value", "STATUS/level[0]", "status.xml"}, "", 2},
      {{"xq_value", "STATUS//level", "status.xml"}, "", 2},
      {{"xq_value", "STATUS/level[x]", "status.xml"}, "", 2},
      {{"xq_value", "STATUS/level", "absent.xml"}, "", 2},
      {{"xq_value", "STATUS/level", "broken.xml"}, "", 2},
      {{"xq_value", "STATUS/level", "doctype.xml"}, "", 2},
      {{"xq_value", "STATUS/level"}, "", 2},
      {{"xq_kids", "STATUS/COLLECTIONS", "status.xml"}, "COLLECTION\nCOLLECTION\n", 0},
      {{"xq_kids", "STATUS/COLLECTIONS/COLLECTION[2]/NODE[2]", "status.xml"}, "PROCESS\nPROCESS\n", 0},
      {{"xq_kids", "STATUS/level", "status.xml"}, "", 0},
      {{"xq_kids", "STATUS/missing", "status.xml"}, "", 1},
      {{"xq_kids", "STATUS", "doctype.xml"}, "", 2},
      {{"xq_attr", "STATUS/COLLECTIONS/COLLECTION[2]", "MOUNT", "status.xml"}, "/c/two\n", 0},
      {{"xq_attr", "STATUS/COLLECTIONS/COLLECTION[2]/NODE[2]/PROCESS[1]", "NAME", "status.xml"}, "a & b\n", 0},
      {{"xq_attr", "STATUS/COLLECTIONS/COLLECTION[2]", "TYPE", "status.xml"}, "", 0},
      {{"xq_attr", "STATUS/COLLECTIONS/COLLECTION[2]", "OWNER", "status.xml"}, "", 1},
      {{"xq_attr", "STATUS/COLLECTIONS/COLLECTION[9]", "MOUNT", "status.xml"}, "", 1},
      {{"xq_attr", "STATUS", "MOUNT", "broken.xml"}, "", 2},
      {{"xq_attr", "STATUS/level", "status.xml"}, "", 2},
  };
  for (const Case &c : cases) {
    std::string joined;
    for (const auto &a : c.args) joined += a + " ";
    // All cases share one test, so the joined command line names the case behind a failure.
    SCOPED_TRACE(joined);
    Captured got = run(c.args);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.status, c.status);
  }
}

}  // namespace
