// The three formatters, byte for byte: a message and a trace as basic line, XML record and trace
// line, in zones east and west of UTC and with a half-hour offset.
#include "error_capture.h"
#include "toolkit_fixture.h"

namespace {

using wvxtest::makeEvent;

// Milliseconds since the epoch; each zone below turns it into its own local date.
constexpr int64_t kTime = 1709644029045;  // 2024-03-05 13:07:09.045 UTC

// The message of a program: id in "component", host in "server", as the problem-data logger sets them.
WvxEvent *programMessage() {
  // Positional parameters fill %1$s and %2$d; the "&" and "<" in the text test how each formatter
  // escapes it or wraps it in CDATA.
  WvxEvent *e = makeEvent(WVX_LEVEL_ERROR, nullptr, 1, 7009, "Error retrieving %1$s levels & <%2$d>.", WVX_STRING,
                          "collection", WVX_INT, 3, WVX_END);
  e->time = kTime;
  // Marked as a message, the event is formatted as a Message record rather than as a Trace.
  WvxSetEventIsMessage(e, true);
  WvxSetEventProp(e, "organization", "ACME");
  WvxSetEventProp(e, "component", "EL4711 KWZID7009E");
  // A quote, angle brackets and an ampersand: the XML record has to escape them, while the basic
  // line and the trace line print them as they are.
  WvxSetEventProp(e, "client", "a\"b<c>&d");
  WvxSetEventProp(e, "server", "node1.example.com");
  WvxSetEventProp(e, "serverFormat", "IP");
  WvxSetEventPropLong(e, "processId", 4711);
  WvxSetEventPropLong(e, "threadId", 1089726208);
  return e;
}

// A trace of a program: tag in "server", source from the trace call, an empty cached message id.
WvxEvent *programTrace() {
  WvxEvent *e = makeEvent(WVX_LEVEL_DEBUG_MAX, nullptr, 0, 0, "ENTER", WVX_END);
  e->time = kTime;
  WvxSetEventProp(e, "wvx_prop_srcfile", "file.c");
  WvxSetEventPropInt(e, "wvx_prop_srcline", 212);
  WvxSetEventProp(e, "wvx_prop_srcfunction", "function");
  WvxSetEventProp(e, "server", "DM intake");
  WvxSetEventProp(e, "serverFormat", "IP");
  WvxSetEventPropLong(e, "processId", 4711);
  WvxSetEventPropLong(e, "threadId", 1089726208);
  // The empty message id shows up as an empty field in the trace line.
  WvxSetEventMessageId(e, "");
  return e;
}

// The handler stays the same for a whole test, and each call to format builds a formatter named
// "fmt.<class>" and releases it afterwards, so no formatter state carries over from one check to
// the next.
class Formatters : public ::testing::Test {
 protected:
  // The event formatted by a new formatter of the class, through a handler.
  std::string format(const char *className, WvxEvent *event) {
    WvxObject formatter = WvxGetObject((std::string("fmt.") + className).c_str(), className);
    WvxHandlerSetFormatter(handler_, formatter);
    char *text = WvxHandlerDoFmt(handler_, event);
    // A NULL result becomes the text "(null)", so the test fails with a readable value instead of
    // building a string from NULL.
    std::string result = text != nullptr ? text : "(null)";
    PlkMemoryFree(text);
    WvxReleaseObject(formatter);
    return result;
  }
  // The template with every "{date}" replaced.
  static std::string expand(std::string text, const std::string &date) {
    // Each search starts over from the beginning, which works because no date contains "{date}"; 6
    // is the length of "{date}".
    for (size_t at; (at = text.find("{date}")) != std::string::npos;) text.replace(at, 6, date);
    return text;
  }

  wvxtest::Toolkit toolkit_;
  // Built after toolkit_ because it is declared after it, so the handler is created while the
  // toolkit is open.
  WvxHandler handler_ = WvxGetObject("fmt.handler", "wvx_consolehandler");
};

// POSIX TZ offsets count west of UTC as positive: "UTC-1" gives +01:00 (14:07), "EST5" gives
// -05:00 (08:07), and "<+0530>-5:30" gives +05:30, so 13:07:09.045 becomes 18:37:09.045.
TEST_F(Formatters, MessageAndTraceLinesInEveryZone) {
  struct {
    const char *tz;
    const char *date;
  } const zones[] = {
      {"UTC-1", "2024-03-05 14:07:09.045+01:00"},
      {"EST5", "2024-03-05 08:07:09.045-05:00"},
      {"<+0530>-5:30", "2024-03-05 18:37:09.045+05:30"},
  };
  const std::string basicMessage =
      "{date} ACME EL4711 KWZID7009E a\"b<c>&d node1.example.com Error retrieving collection levels & <3>.\n";
  // MsgKey 7009 and SetId 1 come from the arguments of makeEvent; each parameter gets its own
  // CDATA, "organization" goes into LogAttribs, and the client, escaped, becomes Principal.
  const std::string xmlMessage =
      "<Message Id=\"None\" Severity=\"ERROR\">\n"
      " <Time Millis=\"1709644029045\">{date}</Time>\n"
      " <Server Format=\"IP\">node1.example.com</Server>\n"
      " <Component>EL4711 KWZID7009E</Component>\n"
      " <LogText><![CDATA[Error retrieving collection levels & <3>.]]></LogText>\n"
      " <LogAttribs><Key>organization</Key><Value>ACME</Value></LogAttribs>\n"
      " <TranslationInfo Type=\"XPG4\" Catalog=\"\" MsgKey=\"7009\" SetId=\"1\"><Param><![CDATA[collection]]></Param>"
      "<Param><![CDATA[3]]></Param></TranslationInfo>\n"
      " <Principal>a&quot;b&lt;c&gt;&amp;d</Principal>\n"
      "</Message>\n";
  // The line starts with the 0x1e byte, and the server is cut at its first dot, so
  // "node1.example.com" prints as "node1".
  const std::string traceMessage =
      "\x1e[{date}] - ERROR - node1 - p4711:t1089726208 -  - Error retrieving collection levels & <3>.\n";
  const std::string basicTrace = "{date} file.c function 212 DM intake ENTER\n";
  const std::string xmlTrace =
      "<Trace Level=\"MAX\">\n"
      " <Time Millis=\"1709644029045\">{date}</Time>\n"
      " <Server Format=\"IP\">DM intake</Server>\n"
      " <LogText><![CDATA[ENTER]]></LogText>\n"
      " <Source FileName=\"file.c\" Method=\"function\" Line=\"212\"/>\n"
      " <Thread>1089726208</Thread>\n"
      " <Process>4711</Process>\n"
      "</Trace>\n";
  // The level is padded to " MAX "; "DM intake" has no dot, so it prints whole; the source is
  // shown as file:function(line).
  const std::string traceTrace =
      "\x1e[{date}] -  MAX  - DM intake - p4711:t1089726208 - file.c:function(212) -  - ENTER\n";

  for (const auto &zone : zones) {
    // Sets TZ for this one iteration; the events are built again in each zone and freed at the end
    // of it.
    wvxtest::TimeZone tz(zone.tz);
    WvxEvent *message = programMessage();
    WvxEvent *trace = programTrace();
    EXPECT_EQ(format("wvx_basicformatter", message), expand(basicMessage, zone.date)) << zone.tz;
    EXPECT_EQ(format("wvx_xmlformatter", message), expand(xmlMessage, zone.date)) << zone.tz;
    EXPECT_EQ(format("wvx_kiftraceformatter", message), expand(traceMessage, zone.date)) << zone.tz;
    EXPECT_EQ(format("wvx_basicformatter", trace), expand(basicTrace, zone.date)) << zone.tz;
    EXPECT_EQ(format("wvx_xmlformatter", trace), expand(xmlTrace, zone.date)) << zone.tz;
    EXPECT_EQ(format("wvx_kiftraceformatter", trace), expand(traceTrace, zone.date)) << zone.tz;
    WvxFreeEvent(message);
    WvxFreeEvent(trace);
  }
}

// "]]>" in the text is split into two CDATA sections, so it cannot close the element early, and
// the quote in the file name is escaped in its attribute. Level NONE gives a Trace with no Level
// attribute in XML and "OTHER" in the trace line. The elements that have no property set are left
// out.
TEST_F(Formatters, ClientTextCannotBreakAnXmlRecord) {
  wvxtest::TimeZone tz("UTC0");
  WvxEvent *e = makeEvent(WVX_LEVEL_NONE, nullptr, 0, 0, "x]]></LogText></Trace><Trace>", WVX_END);
  e->time = kTime;
  WvxSetEventProp(e, "wvx_prop_srcfile", "a\"b.c");
  WvxSetEventPropLong(e, "threadId", -2);  // a negative thread id prints as 2^64 - 2
  EXPECT_EQ(format("wvx_xmlformatter", e),
            "<Trace>\n"
            " <Time Millis=\"1709644029045\">2024-03-05 13:07:09.045+00:00</Time>\n"
            " <LogText><![CDATA[x]]]]><![CDATA[></LogText></Trace><Trace>]]></LogText>\n"
            " <Source FileName=\"a&quot;b.c\"/>\n"
            " <Thread>18446744073709551614</Thread>\n"
            "</Trace>\n");
  EXPECT_EQ(
      format("wvx_kiftraceformatter", e),
      "\x1e[2024-03-05 13:07:09.045+00:00] - OTHER - t18446744073709551614 - a\"b.c - x]]></LogText></Trace><Trace>\n");
  WvxFreeEvent(e);
}

TEST_F(Formatters, SeparatorAndDateFormatOfTheBasicLine) {
  wvxtest::TimeZone tz("UTC0");
  WvxObject formatter = WvxGetObject("fmt.custom", "wvx_basicformatter");
  WvxSetObjProp(formatter, "separator", " | ");
  // A strftime-style pattern: in UTC0 it gives "05.03.2024 13:07", leaving out the seconds and the
  // milliseconds.
  WvxSetObjProp(formatter, "dateTimeFormat", "%d.%m.%Y %H:%M");
  WvxHandlerSetFormatter(handler_, formatter);
  WvxEvent *e = programMessage();
  char *text = WvxHandlerDoFmt(handler_, e);
  EXPECT_STREQ(text,
               "05.03.2024 13:07 | ACME | EL4711 KWZID7009E | a\"b<c>&d | node1.example.com | "
               "Error retrieving collection levels & <3>.\n");
  PlkMemoryFree(text);
  WvxFreeEvent(e);
  WvxHandlerSetFormatter(handler_, nullptr);  // the formatter goes with its words when released
  WvxReleaseObject(formatter);
}

// An empty "dateTimeFormat" gives an empty date, in the basic line as in the XML record; it is no failure
// and reports nothing.
TEST(FormatterDates, AnEmptyDateFormatGivesAnEmptyDate) {
  wvxtest::TimeZone tz("UTC0");
  // Collects what the toolkit reports while the loop runs; the final loop turns each report into a
  // test failure.
  ErrorCapture errors;
  ASSERT_TRUE(errors.open);
  // This plain TEST has no fixture, so it makes its own handler and releases it after the loop.
  WvxHandler handler = WvxGetObject("fmt.handler", "wvx_consolehandler");
  struct {
    const char *className;
    const char *expected;
  } const cases[] = {
      {"wvx_basicformatter", "| ACME | EL4711 KWZID7009E |"},
      {"wvx_xmlformatter", " <Time Millis=\"1709644029045\"></Time>\n"},
  };
  for (const auto &c : cases) {
    WvxObject formatter = WvxGetObject((std::string("fmt.empty.") + c.className).c_str(), c.className);
    WvxSetObjProp(formatter, "separator", " | ");
    WvxSetObjProp(formatter, "dateTimeFormat", "");
    WvxHandlerSetFormatter(handler, formatter);
    WvxEvent *e = programMessage();
    char *text = WvxHandlerDoFmt(handler, e);
    ASSERT_NE(text, nullptr) << c.className;
    EXPECT_NE(std::string(text).find(c.expected), std::string::npos) << text;
    PlkMemoryFree(text);
    WvxFreeEvent(e);
    WvxHandlerSetFormatter(handler, nullptr);
    WvxReleaseObject(formatter);
  }
  WvxReleaseObject(handler);
  for (const CapturedEvent &event : errors.events) ADD_FAILURE() << "reported: " << event.text;
}

// With singleServer and singleComponent the Server and Component elements are written once, ahead
// of the first record after each opening of the output, and left out of every record after it.
TEST_F(Formatters, SingleElementsAheadOfTheFirstRecordOfEachOpening) {
  wvxtest::TimeZone tz("UTC0");
  WvxObject xml = WvxGetObject("fmt.single", "wvx_xmlformatter");
  WvxSetObjProp(xml, "singleServer", "TRUE");
  WvxSetObjProp(xml, "singleComponent", "true");
  WvxSetObjProp(xml, "forceAsMessage", "true");
  WvxSetObjProp(xml, "forceAsTrace", "true");  // both forced: the event's own kind decides
  WvxHandlerSetFormatter(handler_, xml);
  WvxEvent *e = programMessage();
  const std::string ahead =
      " <Server Format=\"IP\">node1.example.com</Server>\n"
      " <Component>EL4711 KWZID7009E</Component>\n"
      "<Message Id=\"None\" Severity=\"ERROR\">\n";
  // Relies on the text being non-NULL, which the first check below confirms.
  auto formatted = [&] {
    char *text = WvxHandlerDoFmt(handler_, e);
    std::string result = text;
    PlkMemoryFree(text);
    return result;
  };
  // rfind(x, 0) == 0 means the text starts with x.
  EXPECT_EQ(formatted().rfind(ahead, 0), 0u);
  std::string second = formatted();
  EXPECT_EQ(second.rfind("<Message Id=\"None\" Severity=\"ERROR\">\n <Time", 0), 0u) << second;
  EXPECT_EQ(second.find("<Server"), std::string::npos);
  // Fetching the header gives NULL here and starts the output over, as the next check shows: the
  // single elements come ahead again.
  EXPECT_EQ(WvxHandlerGetFmtHeader(handler_), nullptr);  // a new opening of the output
  EXPECT_EQ(formatted().rfind(ahead, 0), 0u);
  WvxFreeEvent(e);
  WvxHandlerSetFormatter(handler_, nullptr);
  WvxReleaseObject(xml);
}

}  // namespace
