// Containers, string buffer, property list, memory and string wrappers, tokenizer and wildcard
// match.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wvx_containers.h"
#include "wvx_event.h"

namespace {

// Takes ownership of a library-allocated string: copies it, frees it with PlkMemoryFree, and turns
// a null pointer into "<null>".
std::string take(char *s) {
  std::string r = s == nullptr ? "<null>" : s;
  PlkMemoryFree(s);
  return r;
}

// Lists the map as "key=value" strings in iteration order. Keys and values come back as allocated
// copies, which take frees. A null value shows as "<null>".
std::vector<std::string> keysOf(WvxStringToStringMap *map) {
  std::vector<std::string> out;
  for (WvxIterator it = wvxIntlStringToStringMapIterator(map); wvxIntlStringToStringMapIterHasNext(it);
       it = wvxIntlStringToStringMapIterNext(it))
    out.push_back(take(wvxIntlStringToStringMapIterGetKey(it)) + "=" + take(wvxIntlStringToStringMapIterGetVal(it)));
  return out;
}

TEST(StringToStringMap, PutReplacesInPlaceAndGetReturnsCopies) {
  WvxStringToStringMap *map = wvxIntlAllocStringToStringMap();
  EXPECT_TRUE(wvxIntlStringToStringMapPut(map, "a", "1"));
  EXPECT_TRUE(wvxIntlStringToStringMapPut(map, "b", "2"));
  EXPECT_TRUE(wvxIntlStringToStringMapPut(map, "c", nullptr));
  // Putting an existing key replaces its value where it stands: "a" stays first with value 3, and
  // the count does not grow.
  EXPECT_TRUE(wvxIntlStringToStringMapPut(map, "a", "3"));
  // A null key or a null map is refused, while the null value above is accepted.
  EXPECT_FALSE(wvxIntlStringToStringMapPut(map, nullptr, "x"));
  EXPECT_FALSE(wvxIntlStringToStringMapPut(nullptr, "k", "x"));
  EXPECT_EQ((std::vector<std::string>{"a=3", "b=2", "c=<null>"}), keysOf(map));
  char *got = wvxIntlStringToStringMapGet(map, "b");
  EXPECT_STREQ("2", got);
  // Writing into the returned string leaves the map unchanged, as the next Get shows, so Get
  // returns a copy.
  got[0] = 'X';  // a copy: the map is unchanged
  PlkMemoryFree(got);
  EXPECT_EQ("2", take(wvxIntlStringToStringMapGet(map, "b")));
  EXPECT_TRUE(wvxIntlStringToStringMapHasKey(map, "c"));
  EXPECT_TRUE(wvxIntlStringToStringMapRem(map, "b"));
  // Removing a key that is no longer present returns false.
  EXPECT_FALSE(wvxIntlStringToStringMapRem(map, "b"));

  // The copy still holds its pairs after the source map is freed, so it owns its own strings.
  WvxStringToStringMap *copy = wvxIntlCopyStringToStringMap(map);
  wvxIntlFreeStringToStringMap(map);
  EXPECT_EQ((std::vector<std::string>{"a=3", "c=<null>"}), keysOf(copy));
  wvxIntlFreeStringToStringMap(copy);
  // Freeing a null map is accepted.
  wvxIntlFreeStringToStringMap(nullptr);
}

// The public forms take and give back the API lock around each call: a lock left held would
// stop the second call.
TEST(PublicContainers, EachCallReleasesTheLock) {
  WvxStringToStringMap *map = WvxAllocStringToStringMap();
  // Each public call must give the lock back, or the next public call would block.
  EXPECT_TRUE(WvxStringToStringMapPut(map, "k", "v"));
  EXPECT_TRUE(WvxStringToStringMapHasKey(map, "k"));
  EXPECT_EQ("v", take(WvxStringToStringMapGet(map, "k")));
  WvxFreeStringToStringMap(map);
}

TEST(StringGroup, AddRefusesDuplicatesAndIterRemReturnsNext) {
  WvxStringGroup *g = wvxIntlAllocStringGroup();
  for (const char *s : {"one", "two", "three"}) EXPECT_TRUE(wvxIntlStringGroupAdd(g, s));
  // A duplicate is refused, and so is a null string.
  EXPECT_FALSE(wvxIntlStringGroupAdd(g, "two"));
  EXPECT_FALSE(wvxIntlStringGroupAdd(g, nullptr));
  // Removing through an iterator on the first element ("one") returns an iterator on the next one
  // ("two"). That element is now first, so it equals a fresh iterator.
  WvxIterator next = wvxIntlStringGroupIterRem(wvxIntlStringGroupIterator(g));
  EXPECT_EQ("two", take(wvxIntlStringGroupIterGet(next)));
  EXPECT_EQ(next, wvxIntlStringGroupIterator(g));
  EXPECT_EQ(2, g->chain.count);
  // The link is found by value before the removal. The second removal of "three" returns false.
  EXPECT_NE(nullptr, WvxStringGroupGetLink(g, "three"));
  EXPECT_TRUE(wvxIntlStringGroupRem(g, "three"));
  EXPECT_FALSE(wvxIntlStringGroupRem(g, "three"));
  wvxIntlFreeStringGroup(g);
}

TEST(StringList, IndexLinkSortAndRemove) {
  WvxStringList *l = wvxIntlAllocStringList();
  for (const char *s : {"pear", "apple", "fig"}) EXPECT_TRUE(wvxIntlStringListAppend(l, s));
  // Indexes count from zero, so "apple" is at 1 before sorting and index 3 is past the end.
  EXPECT_STREQ("apple", WvxStringListGetIndex(l, 1));
  EXPECT_EQ(nullptr, WvxStringListGetIndex(l, 3));
  // As with qsort, the comparator receives pointers to the list's element pointers, so each
  // argument is dereferenced twice before strcmp.
  wvxIntlSortStringList(l, [](const void *a, const void *b) {
    return strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
  });
  // The sorted order is apple, fig, pear. Removing fig leaves pear at index 1, and the copy keeps
  // that order.
  EXPECT_STREQ("apple", WvxStringListGetIndex(l, 0));
  EXPECT_STREQ("pear", WvxStringListGetIndex(l, 2));
  EXPECT_TRUE(WvxStringListRemLink(l, WvxStringListGetLink(l, "fig")));
  EXPECT_EQ(2, l->chain.count);
  WvxStringList *copy = wvxIntlCopyStringList(l);
  wvxIntlFreeStringList(l);
  EXPECT_STREQ("pear", WvxStringListGetIndex(copy, 1));
  wvxIntlFreeStringList(copy);
}

TEST(ParmList, CopiesParametersAndFindsEqualOnes) {
  WvxParm s{WVX_STRING, {}};
  s.v.s = const_cast<char *>("text");
  WvxParm big{WVX_LONG, {}};
  big.v.l = 4294967297LL;  // all 64 bits are kept
  WvxParmList *l = wvxIntlAllocParmList();
  EXPECT_TRUE(wvxIntlParmListAppend(l, &s));
  EXPECT_TRUE(wvxIntlParmListAppend(l, &big));
  WvxParm *first = WvxParmListGetIndex(l, 0);
  // Appending copies the parameter, so the stored string is a different pointer that still
  // compares equal.
  EXPECT_NE(s.v.s, first->v.s);
  EXPECT_TRUE(WvxCmpParms(first, &s));
  EXPECT_EQ(4294967297LL, WvxParmListGetIndex(l, 1)->v.l);
  // GetLink finds an element by equal value, not by address. The changed value in other finds
  // nothing.
  EXPECT_EQ(WvxParmListGetIndex(l, 1), WvxParmListGetLink(l, &big)->elem);
  WvxParm other = big;
  other.v.l = 1;
  EXPECT_EQ(nullptr, WvxParmListGetLink(l, &other));
  WvxParmList *copy = wvxIntlCopyParmList(l);
  wvxIntlFreeParmList(l);
  EXPECT_TRUE(WvxCmpParms(WvxParmListGetIndex(copy, 0), &s));
  wvxIntlFreeParmList(copy);
}

TEST(CmpParms, TypesAndValues) {
  WvxParm a{WVX_INT, {}}, b{WVX_INT, {}}, nullStr{WVX_STRING, {}}, odd{600, {}};
  a.v.i = 7;
  b.v.i = 7;
  nullStr.v.s = nullptr;
  // Two nulls compare equal, and one null against a parameter does not.
  EXPECT_TRUE(WvxCmpParms(nullptr, nullptr));
  EXPECT_FALSE(WvxCmpParms(&a, nullptr));
  EXPECT_TRUE(WvxCmpParms(&a, &b));
  // The same stored 7 under a different type compares unequal.
  b.type = WVX_LONG;
  EXPECT_FALSE(WvxCmpParms(&a, &b));
  EXPECT_FALSE(WvxCmpParms(&nullStr, &nullStr));  // a NULL string equals nothing
  // A parameter with the unknown type 600 never equals anything, not even itself. WvxCopyParm
  // still copies it and keeps the type.
  EXPECT_FALSE(WvxCmpParms(&odd, &odd));
  WvxParm *oddCopy = WvxCopyParm(&odd);
  EXPECT_EQ(600u, oddCopy->type);
  WvxFreeParm(oddCopy);
}

// ------------------------------------------------------------------------------------------

std::string hex(const CxStringBuff &sb) {
  // Prints sb.len bytes as upper-case two-digit hex separated by spaces, for example "60 F1 F2".
  // Using len rather than the terminator counts every byte. b holds two digits and a NUL.
  std::string out;
  char b[4];
  for (size_t i = 0; i < sb.len; ++i) {
    snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(sb.str[i]));
    out += (i ? " " : "") + std::string(b);
  }
  return out;
}

TEST(CxStringBuff, IntegersAndCodePoints) {
  CxStringBuff sb = CX_STRINGBUFF_INIT;
  EXPECT_TRUE(CxStringBuffAppendInt32(&sb, 0));
  // Appending the integer 0 writes no digit, so the buffer stays unallocated and PeekStr returns
  // null.
  EXPECT_EQ(nullptr, CxStringBuffPeekStr(&sb));  // 0 appends no digit and allocates nothing
  struct {
    int64_t v;
    const char *text;
  } ints[] = {{-15, "-15"}, {INT64_MIN, "-9223372036854775808"}, {42, "42"}};
  for (auto &c : ints) {
    CxStringBuffRestart(&sb);
    EXPECT_TRUE(CxStringBuffAppendInt64(&sb, c.v));
    EXPECT_STREQ(c.text, CxStringBuffPeekStr(&sb));
  }
  CxStringBuffRestart(&sb);
  EXPECT_TRUE(CxStringBuffAppendEBCDICInt64(&sb, -12));
  // In EBCDIC the minus sign is 0x60 and the digits are 0xF0 to 0xF9, so -12 becomes 60 F1 F2.
  EXPECT_EQ("60 F1 F2", hex(sb));

  // Values above 0x10FFFF use the five-byte and six-byte lead forms FB and FD. The negative value
  // -0x3F is expected to yield the single byte 0x41.
  struct {
    int32_t cp;
    const char *bytes;
  } cps[] = {{0x41, "41"},
             {0x7FF, "DF BF"},
             {0x800, "E0 A0 80"},
             {0x10FFFF, "F4 8F BF BF"},
             {0x3FFFFFF, "FB BF BF BF BF"},
             {0x7FFFFFFF, "FD BF BF BF BF BF"},
             {-0x3F, "41"}};
  for (auto &c : cps) {
    CxStringBuffRestart(&sb);
    EXPECT_TRUE(CxStringBuffAppendUTF32Char(&sb, c.cp));
    EXPECT_EQ(c.bytes, hex(sb)) << c.cp;
  }
  CxStringBuffDiscard(&sb);
}

TEST(CxStringBuff, GrowsInsertsTakesAndPacks) {
  CxStringBuff sb = CX_STRINGBUFF_INIT;
  EXPECT_FALSE(CxStringBuffAppendStr(&sb, nullptr));
  EXPECT_FALSE(CxStringBuffAppendStr(nullptr, "x"));
  // Only the first 3 bytes, "abc", are taken. The first allocation gives a capacity of 1024.
  EXPECT_TRUE(CxStringBuffAppendStrN(&sb, "abcdef", 3));
  EXPECT_EQ(1024u, sb.cap);
  // A length of -1 appends the whole string.
  EXPECT_TRUE(CxStringBuffAppendStrN(&sb, "de", -1));
  EXPECT_TRUE(CxStringBuffInsertStr(&sb, "XY", 1));
  // Inserting past the current length is refused and leaves the text as it was.
  EXPECT_FALSE(CxStringBuffInsertStr(&sb, "Z", 99));
  EXPECT_STREQ("aXYbcde", CxStringBuffPeekStr(&sb));
  std::string big(3000, 'q');
  EXPECT_TRUE(CxStringBuffAppendStr(&sb, big.c_str()));
  // The 7 characters plus 3000 more need 3008 bytes with the terminator, and the capacity reaches
  // 4096.
  EXPECT_EQ(4096u, sb.cap);
  EXPECT_TRUE(CxStringBuffPack(&sb));
  EXPECT_EQ(sb.len + 1, sb.cap);
  // After packing, the capacity is already len + 1, so a second pack returns false.
  EXPECT_FALSE(CxStringBuffPack(&sb));
  // Taking the string hands it to the caller, who must free it, and empties the buffer. The length
  // is 7 + 3000 = 3007, and a second take returns null.
  char *text = CxStringBuffTakeStr(&sb);
  EXPECT_EQ(3007u, strlen(text));
  EXPECT_EQ(nullptr, sb.str);
  EXPECT_EQ(0u, sb.len);
  PlkMemoryFree(text);
  EXPECT_EQ(nullptr, CxStringBuffTakeStr(&sb));
}

TEST(CxPropList, GrowsPastThirtyTwoAndRemovesByMovingTheLastPair) {
  CxPropList pl = CX_PROPLIST_INIT;
  // Forty distinct keys push the list past 32 pairs. Putting "k3" again replaces its value, so the
  // count stays at 40.
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(CxPropListPutStr(&pl, ("k" + std::to_string(i)).c_str(), "v"));
  EXPECT_TRUE(CxPropListPutStr(&pl, "k3", "again"));
  EXPECT_EQ(40, pl.count);
  bool found = false;
  // The found flag tells a missing key apart from a stored null value, since both peek as null.
  EXPECT_STREQ("again", CxPropListPeekStr(&pl, "k3", &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(nullptr, CxPropListPeekStr(&pl, "nope", &found));
  EXPECT_FALSE(found);
  CxPropListDiscard(&pl);

  for (const char *k : {"a", "b", "c"}) CxPropListPutStr(&pl, k, k);
  // Removing "a" moves the last pair, "c", into its slot, so iteration yields c then b.
  EXPECT_TRUE(CxPropListRemove(&pl, "a"));
  std::vector<std::string> order;
  // The iterator signals its end by setting its list pointer to null.
  for (CxPropListIter it = CxPropListIterator(&pl); it.list != nullptr; CxPropListIterNext(&it))
    order.push_back(CxPropListIterPeekKey(&it));
  EXPECT_EQ((std::vector<std::string>{"c", "b"}), order);
  CxPropListDiscard(&pl);
  // The discarded list accepts no pair with a null value.
  EXPECT_FALSE(CxPropListPutStr(&pl, "k", nullptr));
}

TEST(PlkWrappers, NullRules) {
  EXPECT_EQ(nullptr, PlkMemoryMalloc(0));
  // Sizes of zero or beyond INT_MAX are refused, and the calloc product 2^20 × 2^12 = 2^32 bytes
  // is beyond INT_MAX too.
  EXPECT_EQ(nullptr, PlkMemoryMalloc(static_cast<size_t>(INT_MAX) + 1));
  EXPECT_EQ(nullptr, PlkMemoryCalloc(1u << 20, 1u << 12));  // beyond INT_MAX bytes
  void *block = PlkMemoryMalloc(8);
  // Reallocating to 0 returns null but leaves the block allocated, so it must still be freed.
  EXPECT_EQ(nullptr, PlkMemoryRealloc(block, 0));  // block still allocated
  PlkMemoryFree(block);
  PlkMemoryFree(nullptr);

  // A null never compares equal: null against null gives 1, a null first gives 1, and a null
  // second gives -1.
  EXPECT_EQ(1, PlkStringCmp(nullptr, nullptr));
  EXPECT_EQ(1, PlkStringCmp(nullptr, "a"));
  EXPECT_EQ(-1, PlkStringCmp("a", nullptr));
  EXPECT_EQ(0, PlkStringICmp("AbC", "aBc"));
  EXPECT_EQ(0u, PlkStringLen(nullptr));
  EXPECT_EQ(nullptr, PlkStringDup(nullptr));
  // A null string makes strspn and strcspn return -1. A null set spans nothing for strspn and the
  // whole string, 3 here, for strcspn.
  EXPECT_EQ(-1, PlkStringStrspn(nullptr, "a"));
  EXPECT_EQ(0, PlkStringStrspn("aab", nullptr));
  EXPECT_EQ(-1, PlkStringStrcspn(nullptr, "a"));
  EXPECT_EQ(3, PlkStringStrcspn("abc", nullptr));
  EXPECT_EQ(nullptr, PlkStringStr(nullptr, "a"));
  char buf[8] = "keep";
  // Copying a null source leaves an empty string, and a null append leaves the text unchanged.
  EXPECT_STREQ("", PlkStringCpy(buf, nullptr));
  PlkStringCpy(buf, "ab");
  EXPECT_STREQ("ab", PlkStringCat(buf, nullptr));
  // Only 2 bytes, "cd", are appended.
  EXPECT_STREQ("abcd", PlkStringNCat(buf, "cdef", 2));
  char small[4];
  // Returns the 6 characters the full text needs, but writes only 3 of them plus the terminator
  // into the 4-byte buffer.
  EXPECT_EQ(6, PlkStringSprintf(small, sizeof small, "%s", "123456"));
  EXPECT_STREQ("123", small);  // never past the size given
}

TEST(WvxStrTok, SplitsAtAnySeparatorAndEndsCleanly) {
  struct {
    const char *text, *seps;
    std::vector<std::string> tokens;
  } cases[] = {
      {"  a\tb\r", " \t\r\n", {"a", "b"}},
      {"x y", nullptr, {"x", " ", "y"}},
      {"   ", " ", {}},
      {"", " ", {}},
  };
  for (auto &c : cases) {
    std::vector<std::string> got;
    // Next takes the iterator by value and returns the advanced one, so the loop assigns it back.
    // Each token is an allocated copy.
    for (WvxStrTokIter it = WvxStrTokIterator(c.text, c.seps); WvxStrTokIterHasNext(&it); it = WvxStrTokIterNext(it))
      got.push_back(take(WvxStrTokIterGet(&it)));
    EXPECT_EQ(c.tokens, got) << c.text;
  }
  const char *parts[] = {"a", nullptr, "b", "c"};
  // The null entry is skipped, and a null separator joins the parts with nothing between them.
  EXPECT_EQ("a, b, c", take(WvxStrACat(4, parts, ", ")));
  EXPECT_EQ("abc", take(WvxStrACat(4, parts, nullptr)));
}

TEST(WvxPatternMatch, Wildcards) {
  struct {
    const char *pattern, *text;
    bool match;
  } cases[] = {
      {"*I", "KWZID5033I", true},       {"*W", "KWZID5033E", false},     {"KWZ*5033*", "KWZID5033W", true},
      {"*5033", "KWZID5033W", false},   {"*5033*", "KWZID5033W", true},  {"KWZID5033W", "KWZID5033W", true},
      {"KWZID5033", "KWZID5033W", false}, {"", "anything", true},        {"**", "", true},
      {"*ab", "xab", true},             {"*ab", "abxab", true},          {"ab*ab", "ab", false},
      {"ab*ab", "abab", true},          {"a*b*c", "aXbYc", true},        {"a*c*b", "abc", false},
      {nullptr, "x", false},            {"*", nullptr, false},
  };
  // An empty pattern matches any text and "**" matches the empty text. "ab*ab" needs at least four
  // characters, and a null pattern or a null text never matches.
  for (auto &c : cases)
    EXPECT_EQ(c.match, WvxPatternMatch(c.pattern, c.text)) << (c.pattern ? c.pattern : "NULL") << " ~ " << (c.text ? c.text : "NULL");
}

}  // namespace
