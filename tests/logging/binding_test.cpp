// Message binding, the toolkit's own message table and platform errors.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "catwriter.h"
#include "error_capture.h"

namespace {

// Copies a string the library allocated into a std::string and frees it with PlkMemoryFree. A null
// pointer becomes "<null>", so an expected null result can be checked with EXPECT_EQ without
// leaking memory.
std::string take(char *s) {
  std::string r = s == nullptr ? "<null>" : s;
  PlkMemoryFree(s);
  return r;
}

// The table as it is written down: the messages, and "unused" fillers numbered in index order
// everywhere else.
TEST(WvxMsgTable, AllEntriesByteForByte) {
  // The indexes listed here must hold exactly these texts. Every index of wvxmsg not listed here
  // must hold a numbered "unused" filler.
  const std::map<int, std::string> messages = {
      {0, "wvxmsg"},
      {1, "WVXLG01E No listeners are registered with the logger %s."},
      {2, "WVXBC02E The message catalog file %s could not be opened."},
      {3, "WVXBC03E The message with set index %1$d and key index %2$d was not found in the message catalog %3$s."},
      {10, "WVXBC0010E The following PLK error occurred: %s"},
      {20, "WVXBC0020E Out of memory."},
      {30, "WVXBC0030E A value must be specified for the property '%s' ."},
      {31, "WVXBC0031E Property '%1$s' must be %2$d characters or less."},
      {32, "WVXFH0032E Property '%1$s' must be a valid file path for this platform, but value '%2$s' was given."},
      {33, "WVXBC0033E A \"NULL\" value for parameter %1$s was passed to the function %2$s. The function call will be ignored."},
      {34, "WVX0034E A negative value for parameter %1$s was passed to the function %2$s. The function call will be ignored."},
      {35, "WVXLG0035E A logger of class %s could not get the host name. The host name will not be logged."},
      {36, "WVXFH0036W Could not load codeset %s. Logged text will be stored in UTF-8 encoding instead."},
      {40, "WVXFH0040E Unable to get directory list for the file: %s"},
      {50, "WVXTK0050W Failed to initialize the Sarvik toolkit."},
      {51, "WVX0051E The log manager could not read the properties file %s."},
      {52, "WVX0052E The value of property '%s' in the properties file could not be parsed, because it contains a "
           "backslash character that is not part of a valid escape sequence."},
      {60, "WVXBC0060W The object named '%s' is corrupt."},
      {61, "WVXBC0061W Object '%1$s' exists but is of class '%2$s' instead of '%3$s' ."},
      {62, "WVXBC0062W Class '%1$s' must be defined before object '%2$s' can be created."},
      {63, "WVXBC0063W A class must be specified before object '%1$s' can be created."},
      {70, "WVXBC0070W The logging method parameter list did not end with a NULL."},
      {71, "WVXBC0071W The logging method's parameter list is missing type markers."},
      {72, "WVXMP0072W Could not read the active log file %1s during log file rollover."},
      {73, "WVXMP0073W Could not write to the backup log file %1s during log file rollover."},
      {74, "WVXMP0074W The value %1s is not a valid file permission mask for file handler %2s. Please specify a "
           "four-digit octal value (with a leading zero)."},
      {75, "WVXMP0075W Could not set file %1s to permission mode %2o. The system error code is %3d."},
      {76, "WVXFF0020W The property 'mode' for message ID filter %1s was set to unknown value %2s. Expected values "
           "are 'BLOCK' or 'PASSTHRU'."},
      {90, "WVXWH0090E A message could not be sent to the Halvern Application Server. The error code is %1$d."},
      {91, "WVXWH0091E An IPC channel could not be opened. The error code is %1$d."},
      {93, "WVXWH0092E An IPC channel could not be closed. The error code is %1$d."},
      {94, "WVXWH0093E A packet could not be sent over an IPC channel. The error code is %1$d."},
      {95, "WVXWH0094W A message is discarded due to timeout."},
      {100, "Logger for basic messages"},
      {101, "Logger for messages with detailed problem data"},
      {110, "Filters messages by level"},
      {120, "Handles output to the console"},
      {121, "Handles output to local log files"},
      {130, "Formats a basic message summary."},
      {131, "Formats all message data as an XML record."},
  };
  // Counts the indexes missing from the map, so the fillers are numbered across the gaps. Indexes
  // 0 to 3 are listed, so index 4 is "unused000", index 5 is "unused001", and index 11 continues
  // the count after the entry at 10.
  int filler = 0;
  for (int i = 0; i < WVXMSG_COUNT; ++i) {
    auto m = messages.find(i);
    char expect[16];
    snprintf(expect, sizeof expect, "unused%03d", filler);
    EXPECT_EQ(m != messages.end() ? m->second : std::string(expect), wvxmsg[i]) << "index " << i;
    // The count advances only on a gap, so listed entries use no filler number.
    if (m == messages.end()) ++filler;
  }
  // The map lists 40 indexes, so 92 fillers mean the loop covered 132 entries, which is
  // WVXMSG_COUNT. A change to the table's size or gaps moves this number.
  EXPECT_EQ(92, filler);
}

// Builds a message whose set index is fixed at 1, which matches the set written into the catalogue
// in WithCatalogueTextForItsLocale. Each parameter is added as a string, in the order given. The
// caller frees the message with wvxIntlFreeI18Msg.
WvxI18Msg *message(const char *catalogue, int key, const char *text, std::initializer_list<const char *> parms) {
  WvxI18Msg *m = wvxIntlAllocI18Msg(catalogue, 1, key, text);
  for (const char *p : parms) wvxIntlAddI18MsgParmString(m, p);
  return m;
}

TEST(Binding, WithoutCatalogue) {
  struct {
    const char *text;
    std::initializer_list<const char *> parms;
    const char *bound;
  } cases[] = {
      {"Error %1$s in %2$s", {"a", "b"}, "Error a in b"},
      {"%2$s %1$s", {"a", "b"}, "b a"},
      {"%1s then %2s", {"first", "second"}, "first then second"},  // widths, taken in order
      {"count %d", {}, "count %d"},                                // too few parameters: unformatted
      {"plain text", {"ignored"}, "plain text"},
      {"100%%", {}, "100%"},
      {"%1$s and %3$s", {"a", "b", "c"}, "a and c"},               // the parameters type every index
      {nullptr, {}, "<null>"},
  };
  for (auto &c : cases) {
    WvxI18Msg *m = message(nullptr, 0, c.text, c.parms);
    // A null text binds to a null result, which take turns into "<null>".
    EXPECT_EQ(c.bound, take(wvxIntlBindI18Msg(m))) << (c.text ? c.text : "NULL");
    wvxIntlFreeI18Msg(m);
  }
  // Typed parameters fill the conversions in order. The width of 5 pads the one-decimal float with
  // two leading spaces. The long 4294967297 is 2^32 + 1, so a value cut to 32 bits would print as
  // 1.
  WvxI18Msg *m = message(nullptr, 0, "%d|%5.1f|%c|%lld", {});
  wvxIntlAddI18MsgParmBool(m, 1);
  wvxIntlAddI18MsgParmFloat(m, 2.25f);
  wvxIntlAddI18MsgParmChar(m, 'x');
  wvxIntlAddI18MsgParmLong(m, 4294967297LL);
  EXPECT_EQ("1|  2.3|x|4294967297", take(wvxIntlBindI18Msg(m)));
  wvxIntlFreeI18Msg(m);
  // The default text comes from wvxmsg itself, so the expected output is that entry with its %s
  // filled in.
  m = message(WVXMSG_CATALOGUE, WVX_MSG_NO_LISTENERS, wvxmsg[WVX_MSG_NO_LISTENERS], {"KWZID.mw.logger.msg"});
  EXPECT_EQ("WVXLG01E No listeners are registered with the logger KWZID.mw.logger.msg.", take(wvxIntlBindI18Msg(m)));
  wvxIntlFreeI18Msg(m);
  // A null message gives a null result, not an empty string.
  EXPECT_EQ(nullptr, wvxIntlBindI18Msg(nullptr));
}

TEST(Binding, WithCatalogueTextForItsLocale) {
  namespace fs = std::filesystem;
  // The process id in the directory name keeps concurrent test runs from sharing one catalogue
  // directory.
  fs::path dir = fs::temp_directory_path() / ("wvx_bind_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string image, error;
  // Set 1 holds key 5, whose text swaps the parameters, and key 6, whose text is UTF-8 with a
  // two-byte "é".
  ASSERT_TRUE(catw::image({{1, {{5, "Erreur %2$s dans %1$s"}, {6, "Caf\xC3\xA9"}}}}, &image));
  ASSERT_TRUE(catw::write_file((dir / "testcat.cat").string(), image, &error)) << error;
  // In NLSPATH, %N is replaced by the catalogue name, so "testcat" resolves to testcat.cat in the
  // temporary directory.
  setenv("NLSPATH", (dir / "%N.cat").c_str(), 1);

  struct {
    const char *catalogue;
    int key;
    const char *bound;
  } cases[] = {
      {"testcat", 5, "Erreur b dans a"},     // the catalogue's text, formatted
      {"testcat", 6, "Caf\xC3\xA9"},         // in UTF-8
      {"testcat", 9, "Default b in a"},      // no such message: the default text
      {"nosuchcat", 5, "Default b in a"},    // no such catalogue: the default text
  };
  for (auto &c : cases) {
    // The default text also uses positional parameters, so both the catalogue's text and the
    // fallback print "b" before "a".
    WvxI18Msg *m = message(c.catalogue, c.key, "Default %2$s in %1$s", {"a", "b"});
    EXPECT_EQ(c.bound, take(wvxIntlBindI18Msg(m))) << c.catalogue << " " << c.key;
    wvxIntlFreeI18Msg(m);
  }
  // Unset before removing the directory, so later tests cannot resolve catalogues through this
  // path.
  unsetenv("NLSPATH");
  fs::remove_all(dir);
}

TEST(PlatformError, ReportedAsWarnEventWithTheSystemText) {
  ErrorCapture capture;
  ASSERT_TRUE(capture.open);
  // A success status reports nothing.
  WvxReportPlatformErr(CxStatusSuccess());
  EXPECT_TRUE(capture.events.empty());
  // An error status becomes one WARN event with key 0, and its text is the system's strerror text
  // for the code.
  WvxReportPlatformErr(CxStatusError(ENOENT));
  ASSERT_EQ(1u, capture.events.size());
  EXPECT_EQ(WVX_LEVEL_WARN, capture.events[0].level);
  EXPECT_EQ(0, capture.events[0].key);
  EXPECT_EQ(strerror(ENOENT), capture.events[0].text);
}

TEST(PlatformError, DroppedWhileTheToolkitIsClosedOrTheLevelFails) {
  // No ErrorCapture is open yet, so this call must return without logging and without crashing.
  WvxReportPlatformErr(CxStatusError(ENOENT));  // no error logger: nothing happens
  // A capture opened at ERROR level refuses the WARN event that a platform error produces, so
  // nothing is recorded.
  ErrorCapture strict(WVX_LEVEL_ERROR);
  ASSERT_TRUE(strict.open);
  WvxReportPlatformErr(CxStatusError(ENOENT));
  EXPECT_TRUE(strict.events.empty());
}

// Nothing opens the EBCDIC handles, so the helpers convert with the default code set; the
// closing of the toolkit frees whatever was set.
TEST(EbcdicHelpers, WithoutHandlesConvertThroughTheDefaultCodeSet) {
  ErrorCapture capture;
  ASSERT_TRUE(capture.open);
  // Both handles are null, so each conversion below goes through the default code set.
  EXPECT_EQ(nullptr, wvxI18GetCs1047());
  EXPECT_EQ(nullptr, wvxI18GetCs37());
  // The text converted to 1047 and back must come out unchanged. The inner take frees the
  // intermediate string before the outer call uses its copy.
  EXPECT_EQ("plain text", take(wvxI18Str1047ToUTF8(take(wvxI18StrUTF8To1047("plain text")).c_str())));
  EXPECT_EQ("plain text", take(wvxI18Str37ToUTF8(take(wvxI18StrUTF8To37("plain text")).c_str())));
  // A null input gives a null output.
  EXPECT_EQ(nullptr, wvxI18StrUTF8To37(nullptr));
}

}  // namespace
