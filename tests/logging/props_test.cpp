// The properties-file reader and the configuration registry with dotted-name inheritance.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "props_file.h"
#include "wvx_config.h"
#include "wvx_containers.h"

namespace {

// Message 52 is split around the property's full name. For a.b the expected text is kMsg52Begin +
// "a.b" + kMsg52End.
const std::string kMsg52Begin = "WVX0052E The value of property '";
const std::string kMsg52End =
    "' in the properties file could not be parsed, because it contains a backslash character that is not part of a "
    "valid escape sequence.\n";

// The registry as "object|key|value" lines, nodes in order of registration.
std::vector<std::string> dumpRegistry() {
  std::vector<std::string> out;
  // Walks the names in the WVX_TK_CFG_NAMES group, then each node's property chain. A node with no
  // map adds no lines.
  for (WvxIterator n = wvxIntlStringGroupIterator(WVX_TK_CFG_NAMES); n != nullptr; n = n->next) {
    const char *name = static_cast<const char *>(n->elem);
    WvxObjCfg *cfg = wvxIntlLogMgrGetCfg(name);
    for (wvxLink *p = cfg->props == nullptr ? nullptr : cfg->props->chain.first; p != nullptr; p = p->next)
      out.push_back(std::string(name) + "|" + p->key + "|" + static_cast<const char *>(p->elem));
    // Each lookup takes a reference, released once its properties have been copied out.
    wvxIntlReleaseObjCfg(cfg);
  }
  return out;
}

// Opens the registry for one scope and closes it at the end, so nodes of one case are not seen by
// the next.
struct Registry {
  Registry() { wvxInitLogMgr(); }
  ~Registry() { wvxCloseLogMgr(); }
};

TEST(PropertiesFile, Syntax) {
  using V = std::vector<std::string>;
  // The stored list is checked when the read succeeds, or when lines before the failing one stay
  // stored, as c.d=1 does before a bad escape. In a continuation, leading blanks of the next line
  // are dropped: "one\\\n   two" reads as "onetwo". An empty next line is joined as well, so the
  // line after it is taken in too, giving "onec.d=2".
  struct Case {
    const char *name;
    std::string content;
    bool ok;
    V stored;
    std::string stderrText;
  } cases[] = {
      {"equals with blanks", "a.b = v\n", true, {"a|b|v"}, ""},
      {"colon", "a.b:v\n", true, {"a|b|v"}, ""},
      {"blanks alone", "a.b v\n", true, {"a|b|v"}, ""},
      {"value keeps inner and trailing blanks", "a.b=  v  w  \n", true, {"a|b|v  w  "}, ""},
      {"tab inside a value", "a.b=x\ty\n", true, {"a|b|x\ty"}, ""},
      {"key without separator", "a.b\n", false, {}, ""},
      {"last line without line end", "a.b", true, {"a|b|"}, ""},
      {"empty value", "a.b=\n", true, {"a|b|"}, ""},
      {"escaped blank in a key", "a\\ b.c=1\n", true, {"a b|c|1"}, ""},
      {"escaped separator in a key", "a.k\\=q\\:r=1\n", true, {"a|k=q:r|1"}, ""},
      {"separator in the first column", "=a.b=1\n", true, {"=a|b|1"}, ""},
      {"separator after leading blanks", "  =a.b=1\n", false, {}, ""},
      {"value escapes", "a.b=\\ x\\\"\\'\\\\\n", true, {"a|b| x\"'\\"}, ""},
      {"bad escape", "a.b=x\\ty\n", false, {}, kMsg52Begin + "a.b" + kMsg52End},
      {"bad escape before a separator", "c.d=1\na.b=x\\=\n", false, {"c|d|1"}, kMsg52Begin + "a.b" + kMsg52End},
      {"continuation", "a.b=one\\\n   two\n", true, {"a|b|onetwo"}, ""},
      {"continuation swallows an empty line", "a.b=one\\\n\nc.d=2\n", true, {"a|b|onec.d=2"}, ""},
      {"unicode escapes", "a.b=\\u00e9\\u00E9\na.c=\\U00EA\n", true, {"a|b|\xC3\xA9\xC3\xA9", "a|c|\xC3\xAA"}, ""},
      {"bad unicode escape", "a.b=\\u00g0\n", false, {}, ""},
      {"comments", "   # text\n! also\n\ta.key#1=2\n", true, {"a|key#1|2"}, ""},
      {"CR LF line ends", "a.b=1\r\nc.d=2\r\n\r\n", true, {"a|b|1", "c|d|2"}, ""},
      {"blank and empty lines", "\n\n   \na.b=1\n", true, {"a|b|1"}, ""},
      {"last line of two without line end", "a.b=1\nc.d=2", true, {"a|b|1", "c|d|2"}, ""},
      {"repeated key keeps its place", "a.b=1\na.c=2\na.b=3\n", true, {"a|b|3", "a|c|2"}, ""},
      {"no dot", "x=1\n", false, {}, ""},
      {"empty object name", ".x=1\n", false, {}, ""},
      {"empty property key", "a.=1\n", false, {}, ""},
      {"dots inside object names", "KWZID.mw.logger.msg.level = INFO\n", true, {"KWZID.mw.logger.msg|level|INFO"}, ""},
  };
  for (Case &c : cases) {
    // Declared in this order, the objects are destroyed in reverse: the capture ends, the registry
    // closes, then the file is removed.
    TempFile file(c.content);
    Registry reg;
    StderrCapture err;
    EXPECT_EQ(c.ok, wvxDoReadProps(file.path(), nullptr)) << c.name;
    EXPECT_EQ(c.stderrText, err.text()) << c.name;
    if (c.ok || !c.stored.empty()) {
      EXPECT_EQ(c.stored, dumpRegistry()) << c.name;
    }
  }
}

// The flat list keeps full dotted keys instead of splitting at the last dot. A repeated key stays
// one entry with the later value, so three lines give count 2 and a.b is "3". A null list or a
// missing file makes the read fail.
TEST(PropertiesFile, IntoAListWithFullKeys) {
  TempFile file("a.b=1\nc.d.e: two\na.b=3\n");
  CxPropList list = CX_PROPLIST_INIT;
  ASSERT_TRUE(CxPropListRead(file.path(), &list));
  ASSERT_EQ(2, list.count);
  EXPECT_STREQ("3", CxPropListPeekStr(&list, "a.b", nullptr));
  EXPECT_STREQ("two", CxPropListPeekStr(&list, "c.d.e", nullptr));
  CxPropListDiscard(&list);
  EXPECT_FALSE(CxPropListRead(file.path(), nullptr));
  EXPECT_FALSE(CxPropListRead("/nonexistent/wvx.properties", &list));
}

TEST(PropertiesFile, NodesFromTheFileAreMarked) {
  TempFile file("a.b=1\n");
  Registry reg;
  ASSERT_TRUE(wvxDoReadProps(file.path(), nullptr));
  WvxObjCfg *fromFile = wvxIntlLogMgrGetCfg("a");
  // Looking up a name that is not registered creates a node, and that node is not marked as coming
  // from the file. "/" and a null name give no node.
  WvxObjCfg *looked = wvxIntlLogMgrGetCfg("a.z");  // created by a lookup
  EXPECT_TRUE(fromFile->fromFile);
  EXPECT_FALSE(looked->fromFile);
  EXPECT_EQ(nullptr, wvxIntlLogMgrGetCfg("/"));
  EXPECT_EQ(nullptr, wvxIntlLogMgrGetCfg(nullptr));
  wvxIntlReleaseObjCfg(fromFile);
  wvxIntlReleaseObjCfg(looked);
}

// Gives the value found on the node or on one of its ancestors, or "<absent>" when none has the
// key. The returned copy is freed and the lookup's reference released.
std::string inherited(const char *name, const char *key) {
  WvxObjCfg *cfg = wvxIntlLogMgrGetCfg(name);
  bool found = false;
  char *v = wvxIntlGetInheritedObjCfgProp(cfg, key, &found);
  std::string r = found ? v : "<absent>";
  PlkMemoryFree(v);
  wvxIntlReleaseObjCfg(cfg);
  return r;
}

std::string parentOf(const char *name) {
  WvxObjCfg *cfg = wvxIntlLogMgrGetCfg(name);
  // The returned parent name belongs to the caller and is freed after copying.
  char *p = wvxLogMgrGetParentConfigName(cfg);
  std::string r = p;
  PlkMemoryFree(p);
  wvxIntlReleaseObjCfg(cfg);
  return r;
}

// Whatever the order of the lines, a node's parent is its longest registered dotted prefix.
TEST(Registry, InheritanceByLongestRegisteredPrefixInAnyOrder) {
  std::vector<std::string> lines = {"a.b.c.k=1\n", "a.b.className=x\n", "a.className=y\n", "a.b.c.d.e.level=INFO\n"};
  // Sorting first lets next_permutation walk all 24 orders of the four lines, each read into a
  // fresh registry.
  std::sort(lines.begin(), lines.end());
  do {
    std::string content;
    for (const std::string &l : lines) content += l;
    TempFile file(content);
    Registry reg;
    ASSERT_TRUE(wvxDoReadProps(file.path(), nullptr)) << content;
    EXPECT_EQ("a.b", parentOf("a.b.c")) << content;
    EXPECT_EQ("a", parentOf("a.b")) << content;
    EXPECT_EQ("/", parentOf("a")) << content;
    EXPECT_EQ("a.b.c", parentOf("a.b.c.d.e")) << content;  // a.b.c.d is not registered
    // Neither a.b.c.d.e nor a.b.c has a className, so the value comes from a.b, two levels up.
    EXPECT_EQ("x", inherited("a.b.c.d.e", "className")) << content;
    EXPECT_EQ("1", inherited("a.b.c.d.e", "k")) << content;
    EXPECT_EQ("y", inherited("a", "className")) << content;
    EXPECT_EQ("<absent>", inherited("a", "k")) << content;
    EXPECT_EQ("x", inherited("a.b.c.new", "className")) << content;  // a node made by a lookup
  } while (std::next_permutation(lines.begin(), lines.end()));
}

TEST(Registry, RemovingANodeHandsItsChildrenToItsParent) {
  TempFile file("a.className=y\na.b.className=x\na.b.c.k=1\n");
  Registry reg;
  ASSERT_TRUE(wvxDoReadProps(file.path(), nullptr));
  EXPECT_EQ("x", inherited("a.b.c", "className"));
  WvxObjCfg *mid = wvxIntlLogMgrGetCfg("a.b");
  // Removing a.b makes a the parent of a.b.c, so its className now comes from a.
  wvxIntlLogMgrRemCfg(mid);
  EXPECT_FALSE(wvxIntlLogMgrHasCfg("a.b"));
  EXPECT_EQ("a", parentOf("a.b.c"));
  EXPECT_EQ("y", inherited("a.b.c", "className"));
  // Registered again (a node made between a parent and its child takes the child over).
  wvxIntlLogMgrAddCfg(mid);
  EXPECT_EQ("a.b", parentOf("a.b.c"));
  EXPECT_EQ("x", inherited("a.b.c", "className"));
  // The reference from the lookup of a.b is released only now, because mid is added back above.
  wvxIntlReleaseObjCfg(mid);

  // Updating puts another node of the name in the place of the registered one.
  WvxObjCfg *other = wvxIntlAllocObjCfg("a.b");
  // A node built by hand, holding className z. Updating puts it in place of the registered a.b,
  // and a.b.c stays its child.
  other->props = wvxIntlAllocStringToStringMap();
  wvxIntlStringToStringMapPut(other->props, "className", "z");
  wvxIntlLogMgrUpdateCfg(other);
  EXPECT_EQ("a.b", parentOf("a.b.c"));
  EXPECT_EQ("z", inherited("a.b.c", "className"));
  wvxIntlReleaseObjCfg(other);
}

}  // namespace
