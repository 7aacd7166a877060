// Levels, typed parameter lists, events and typed property values.
#include <math.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_capture.h"

namespace {

TEST(Levels, ParsedFromIntegersOrLeadingKeywords) {
  struct {
    const char *text;
    int level;
  } cases[] = {
      {"INFO", 4000},     {"info", 4000},       {"  12", 12},         {"-5", -5},          {"7x", 7},
      {"", -9999},        {"   ", -9999},       {"Debug_Max", 1000},  {"MAXIMUM", 1000},   {"ALL", 0},
      {"alloc", 0},       {"OFF", 9999},        {"none", -9999},      {"WARNING", 5000},   {"information", 4000},
      {"Mid", 2000},      {"offline", 9999},    {"FATAL", 7000},      {"error", 6000},     {"debug_min", 3000},
      {"+3000", 3000},    {"99999999999", -9999}, {nullptr, -9999},
  };
  // Leading keywords match in any case ("alloc" gives ALL, "offline" gives OFF), and integers
  // allow leading spaces, a sign and trailing text. Empty, blank, null and overflowing input give
  // -9999.
  for (auto &c : cases) EXPECT_EQ(c.level, WvxGetLevelFromString(c.text)) << (c.text ? c.text : "NULL");
}

// ------------------------------------------------------------------------------------------

WvxEvent *makeEvent(int level, ...) {
  // Each event has no catalogue, set 1, key 7 and the format "text"; only the level and typed
  // items vary.
  va_list args;
  va_start(args, level);
  WvxEvent *e = WvxVaAllocEvent(level, nullptr, 1, 7, "text", args);
  va_end(args);
  return e;
}

std::vector<std::string> parmTexts(WvxEvent *e) {
  std::vector<std::string> out;
  // Each parameter is rendered in its default format.
  for (WvxIterator it = wvxIntlParmListIterator(e->msg->parms); it != nullptr; it = wvxIntlParmListIterNext(it)) {
    char *t = wvxParmToUTF8Str(nullptr, static_cast<WvxParm *>(it->elem));
    out.push_back(t);
    PlkMemoryFree(t);
  }
  return out;
}

std::string prop(WvxEvent *e, const char *key) {
  bool found = false;
  char *v = WvxGetEventProp(e, key, &found);
  // The text "<absent>" marks a missing property, so a case can expect it.
  std::string r = found ? v : "<absent>";
  PlkMemoryFree(v);
  return r;
}

TEST(TypedList, ParametersPropertiesLevelsAndBadMarkers) {
  std::vector<std::string> parms62, parms63;
  // parms62 gets "0" to "61" and parms63 gets "62"; the insert below makes parms63 "0" to "62".
  for (int i = 0; i < 63; ++i) (i < 62 ? parms62 : parms63).push_back(std::to_string(i));
  parms63.insert(parms63.begin(), parms62.begin(), parms62.end());
  struct Case {
    const char *name;
    WvxEvent *event;
    std::vector<std::string> parms;
    int level;
    const char *propKey, *propValue;
    std::vector<int> messages;  // keys of the toolkit's messages it draws
  };
  // The capture opens the toolkit, so messages the toolkit raises while building events are
  // recorded.
  ErrorCapture capture;
  ASSERT_TRUE(capture.open);
  auto manyInts = [](int n) {
    // n int parameters 0..n-1, then 0: passed through a generic caller with a fixed arity.
    std::vector<int> v;
    // Each parameter takes two items, WVX_INT and then its value, so 62 parameters use 124 items
    // plus WVX_END.
    for (int i = 0; i < n; ++i) v.insert(v.end(), {static_cast<int>(WVX_INT), i});
    v.push_back(WVX_END);
    return v;
  };
  auto fromVector = [](const std::vector<int> &v) {
    // Builds the event from a list of int items, passed with a fixed arity.
    std::vector<int> ints = v;
    // The list is padded with zeros to the 130 arguments passed below; 63 parameters use 127 of
    // them.
    ints.resize(130, 0);
    int *a = ints.data();
#define A8(o) a[o], a[o + 1], a[o + 2], a[o + 3], a[o + 4], a[o + 5], a[o + 6], a[o + 7]
    // Sixteen groups of eight and two more pass all 130 items.
    return makeEvent(6000, A8(0), A8(8), A8(16), A8(24), A8(32), A8(40), A8(48), A8(56), A8(64), A8(72), A8(80), A8(88),
                     A8(96), A8(104), A8(112), A8(120), a[128], a[129]);
#undef A8
  };
  std::vector<Case> cases = {
      {"int and string", makeEvent(6000, WVX_INT, 7, WVX_STRING, "s", WVX_END), {"7", "s"}, 6000, nullptr, nullptr, {}},
      {"named property", makeEvent(6000, WVX_PROPERTY, "component", WVX_STRING, "KWZID5033E", WVX_END), {}, 6000,
       "component", "KWZID5033E", {}},
      {"named int property", makeEvent(6000, WVX_PROPERTY, "n", WVX_INT, 5, WVX_END), {}, 6000, "n", "5", {}},
      {"level marker", makeEvent(6000, 3000, WVX_END), {}, 3000, nullptr, nullptr, {}},
      {"level after a name", makeEvent(6000, WVX_PROPERTY, "unused", 1000, WVX_END), {}, 1000, "unused", "<absent>", {}},
      {"unknown marker", makeEvent(6000, WVX_INT, 1, 600, WVX_END), {"1"}, 6000, nullptr, nullptr, {71}},
      {"long keeps 64 bits", makeEvent(6000, WVX_LONG, 4294967297L, WVX_END), {"4294967297"}, 6000, nullptr, nullptr, {}},
      {"float", makeEvent(6000, WVX_FLOAT, 0.1, WVX_DOUBLE, 2.5, WVX_END), {"0.100000", "2.500000"}, 6000, nullptr, nullptr, {}},
      {"bool and char", makeEvent(6000, WVX_BOOL, 0x141, WVX_CHAR, 'z', WVX_END), {"A", "z"}, 6000, nullptr, nullptr, {}},
      {"62 items", fromVector(manyInts(62)), parms62, 6000, nullptr, nullptr, {}},
      {"63 items", fromVector(manyInts(63)), parms63, 6000, nullptr, nullptr, {70}},
  };
  size_t seen = 0;
  for (Case &c : cases) {
    ASSERT_NE(nullptr, c.event) << c.name;
    EXPECT_EQ(c.parms, parmTexts(c.event)) << c.name;
    EXPECT_EQ(c.level, WvxGetEventLevel(c.event)) << c.name;
    if (c.propKey != nullptr) {
      EXPECT_EQ(c.propValue, prop(c.event, c.propKey)) << c.name;
    }
    WvxFreeEvent(c.event);
  }
  // The toolkit's messages, in the order of the cases, each at ERROR with its own text.
  std::vector<int> keys;
  for (Case &c : cases) keys.insert(keys.end(), c.messages.begin(), c.messages.end());
  // The expected keys are the concatenation of each case's messages, in case order.
  ASSERT_EQ(keys.size(), capture.events.size());
  for (const CapturedEvent &e : capture.events) {
    EXPECT_EQ(keys[seen++], e.key);
    EXPECT_EQ(6000, e.level);
    // The bound text must equal the entry of that key in the toolkit's message table.
    EXPECT_EQ(wvxmsg[e.key], e.text);
  }
}

TEST(Events, AccessorsAndMessageId) {
  // A null event reads as level -9999 and time 0.
  EXPECT_EQ(-9999, WvxGetEventLevel(nullptr));
  EXPECT_EQ(0, WvxGetEventTime(nullptr));
  WvxEvent *e = makeEvent(4000, WVX_END);
  // The event's time must lie within 5000 units of CxSystemGetTimestamp.
  EXPECT_NEAR(static_cast<double>(CxSystemGetTimestamp()), static_cast<double>(WvxGetEventTime(e)), 5000.0);
  EXPECT_FALSE(WvxGetEventIsMessage(e));  // no catalogue
  EXPECT_EQ(nullptr, WvxGetEventMessageId(e));
  WvxSetEventMessageId(e, "KWZID1E");
  // The id comes back as a copy that the caller frees; setting null clears it.
  char *id = WvxGetEventMessageId(e);
  EXPECT_STREQ("KWZID1E", id);
  PlkMemoryFree(id);
  WvxSetEventMessageId(e, nullptr);
  EXPECT_EQ(nullptr, WvxGetEventMessageId(e));
  // A bool prints as the character of its byte by default, as 1 through "%d".
  WvxParm b{WVX_BOOL, {}};
  b.v.b = 1;
  char *t = wvxParmToUTF8Str(nullptr, &b);
  EXPECT_STREQ("\x01", t);
  PlkMemoryFree(t);
  t = wvxParmToUTF8Str("%d", &b);
  EXPECT_STREQ("1", t);
  PlkMemoryFree(t);
  WvxFreeEvent(e);
}

TEST(TypedProperties, WrittenAndReadAsText) {
  WvxStringToStringMap *m = wvxIntlAllocStringToStringMap();
  WvxSetMapPropBool(m, "b1", 1);
  // Only 1 is written as "true"; 2 gives "false", as the table below checks.
  WvxSetMapPropBool(m, "b2", 2);
  WvxSetMapPropInt(m, "i", -42);
  WvxSetMapPropLong(m, "l", 4294967297LL);
  // Floating values are written with six decimals, so 0.1f reads back as "0.100000".
  WvxSetMapPropFloat(m, "f", 0.1f);
  WvxSetMapPropDouble(m, "d", 2.5);
  WvxSetMapPropChar(m, "c", 'q');
  struct {
    const char *key, *text;
  } written[] = {{"b1", "true"}, {"b2", "false"}, {"i", "-42"}, {"l", "4294967297"},
                 {"f", "0.100000"}, {"d", "2.500000"}, {"c", "q"}};
  for (auto &w : written) {
    char *v = WvxGetMapProp(m, w.key, nullptr);
    EXPECT_STREQ(w.text, v) << w.key;
    PlkMemoryFree(v);
  }

  // Reading texts set by hand: found or not, and the value.
  struct {
    const char *text;
    char type;  // b i l f d c
    bool found;
    double value;
  } reads[] = {
      {"TRUE", 'b', true, 1},        {"False", 'b', true, 0},       {"yes", 'b', false, 0},
      {" 12x", 'i', true, 12},       {"x", 'i', false, 0},          {"99999999999", 'i', false, 0},
      {"-2147483648", 'i', true, -2147483648.0},
      {"99999999999", 'l', true, 99999999999.0}, {"99999999999999999999", 'l', false, 0},
      {"1.5e2", 'f', true, 150},     {" -2.25abc", 'd', true, -2.25}, {"abc", 'd', false, 0},
      {"", 'c', true, 0},            {"xyz", 'c', true, 'x'},
  };
  for (auto &r : reads) {
    WvxSetMapProp(m, "k", r.text);
    // found starts opposite to the expected result, so a getter that never writes it fails the
    // check.
    bool found = !r.found;
    double got = 0;
    switch (r.type) {
      case 'b': got = WvxGetMapPropBool(m, "k", &found); break;
      case 'i': got = WvxGetMapPropInt(m, "k", &found); break;
      case 'l': got = static_cast<double>(WvxGetMapPropLong(m, "k", &found)); break;
      case 'f': got = WvxGetMapPropFloat(m, "k", &found); break;
      case 'd': got = WvxGetMapPropDouble(m, "k", &found); break;
      case 'c': got = WvxGetMapPropChar(m, "k", &found); break;
    }
    EXPECT_EQ(r.found, found) << r.type << " " << r.text;
    EXPECT_EQ(r.value, got) << r.type << " " << r.text;
  }
  bool found = true;
  // A missing key gives 0 and reports not found.
  EXPECT_EQ(0, WvxGetMapPropInt(m, "absent", &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(0, WvxGetMapPropChar(m, "absent", &found));
  EXPECT_FALSE(found);
  wvxIntlFreeStringToStringMap(m);
}

}  // namespace
