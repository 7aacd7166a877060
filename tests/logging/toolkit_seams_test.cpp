// The foundations where they meet the object model: the references that listener groups and
// object maps hold, the configuration of a new object from its ancestors down, and the messages
// of a failed opening on standard error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmlog.h"
#include "props_file.h"
#include "wvx_containers.h"
#include "wvx_object.h"

namespace {

std::string msg52(const std::string &key) {
  return "WVX0052E The value of property '" + key +
         "' in the properties file could not be parsed, because it contains a backslash character that is not "
         "part of a valid escape sequence.\n";
}

std::string msg51(const std::string &path) {
  return "WVX0051E The log manager could not read the properties file " + path + ".\n";
}

TEST(Opening, BadEscapePrintsMessage52ThenMessage51) {
  TempFile bad("sarvik.errorLogger.level=INFO\na.b=x\\ty\n");
  {
    StderrCapture err;
    EXPECT_FALSE(WvxOpenToolkit(bad.path()));
    EXPECT_EQ(msg52("a.b") + msg51(bad.path()), err.text());
  }
  {
    StderrCapture err;
    EXPECT_FALSE(WvxOpenToolkit("/nonexistent/mw_log.properties"));
    EXPECT_EQ(msg51("/nonexistent/mw_log.properties"), err.text());
  }
  {
    // Text longer than the 4095-byte terminal area is cut to fit it with its NUL.
    const std::string key = "a." + std::string(5000, 'k');
    TempFile longKey(key + "=x\\ty\n");
    StderrCapture err;
    EXPECT_FALSE(WvxOpenToolkit(longKey.path()));
    EXPECT_EQ(msg52(key).substr(0, 4094) + "\n" + msg51(longKey.path()), err.text());
  }
  TempFile good("a.b=x\\\\y\n");
  EXPECT_TRUE(WvxOpenToolkit(good.path()));
  WvxCloseToolkit();
}

TEST(Containers, ListenerGroupsAndObjectMapsHoldOneReferencePerObject) {
  ASSERT_TRUE(WvxOpenToolkit(nullptr));
  WvxObject obj = WvxGetObject("test.listener", "wvx_basiclogger");
  ASSERT_NE(nullptr, obj);
  const int base = obj->refs;

  WvxListenerGroup *group = WvxAllocListenerGroup();
  EXPECT_TRUE(WvxListenerGroupAdd(group, obj));
  EXPECT_FALSE(WvxListenerGroupAdd(group, obj));  // one link, one reference
  EXPECT_EQ(base + 1, obj->refs);
  WvxObject got = WvxListenerGroupIterGet(WvxListenerGroupIterator(group));
  EXPECT_EQ(obj, got);
  EXPECT_EQ(base + 2, obj->refs);  // the caller's own
  WvxReleaseObject(got);
  EXPECT_TRUE(WvxListenerGroupRem(group, obj));
  EXPECT_EQ(base, obj->refs);

  WvxStringToObjMap *map = WvxAllocStringToObjMap();
  EXPECT_TRUE(WvxStringToObjMapPut(map, "k", obj));
  EXPECT_TRUE(WvxStringToObjMapPut(map, "k", obj));  // the same object again: still one reference
  EXPECT_EQ(base + 1, obj->refs);
  got = WvxStringToObjMapGet(map, "k");
  EXPECT_EQ(base + 2, obj->refs);
  WvxReleaseObject(got);
  WvxFreeStringToObjMap(map);
  EXPECT_EQ(base, obj->refs);
  EXPECT_TRUE(WvxListenerGroupAdd(group, obj));
  WvxFreeListenerGroup(group);
  EXPECT_EQ(base, obj->refs);

  WvxReleaseObject(obj);
  WvxCloseToolkit();
}

// Each property as its class sees it when it is applied.
std::vector<std::string> *applied = nullptr;

void recordCfgChange(WvxObject obj, const char *key) {
  char *value = wvxIntlStringToStringMapGet(obj->props, key);
  applied->push_back(std::string(key) + "=" + (value != nullptr ? value : "<null>"));
  PlkMemoryFree(value);
}

TEST(Configuration, AppliedToANewObjectFromTheTopDown) {
  std::vector<std::string> seen;
  applied = &seen;
  ASSERT_TRUE(WvxAddLoggerClass("test_recorder", nullptr, nullptr, nullptr, recordCfgChange, nullptr));
  TempFile file("t.x.level=2\nt.x.other=o\nt.level=1\nt.className=test_recorder\nt.x.y.level=3\n");
  ASSERT_TRUE(WvxOpenToolkit(file.path()));
  WvxObject obj = WvxGetObject("t.x", nullptr);
  ASSERT_NE(nullptr, obj);
  EXPECT_EQ((std::vector<std::string>{"level=1", "className=test_recorder", "level=2", "other=o"}), seen);
  char *level = WvxGetObjProp(obj, "level", nullptr);
  EXPECT_STREQ("2", level);  // the node's own value last
  PlkMemoryFree(level);
  WvxReleaseObject(obj);
  WvxCloseToolkit();
  applied = nullptr;
}

}  // namespace
