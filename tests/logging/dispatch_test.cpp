// Dispatch of events through loggers, filters and handlers, the toolkit's own messages about
// objects, levels and enabling, reference counts, and refused listener cycles.
#include "capture_handler.h"
#include "toolkit_fixture.h"

namespace {

using wvxtest::captured;

// What a handler of the class "test_events" received: kind, level, catalogue, set, key, bound
// text and the source properties ("-" when absent).
std::vector<std::string> &events() {
  // A function-local static keeps the records across recordEvent calls; each test clears it before
  // use.
  static std::vector<std::string> lines;
  return lines;
}

void recordEvent(WvxObject, WvxEvent *event) {
  // An absent property is shown as "-". The returned value is freed whether or not it was found.
  auto prop = [event](const char *key) {
    bool found = false;
    char *value = WvxGetEventProp(event, key, &found);
    std::string text = found ? value : "-";
    PlkMemoryFree(value);
    return text;
  };
  // The message parameters are bound into the format text, and the result is freed below.
  char *text = WvxBindEventMsg(event, wvxIntlBindI18Msg);
  const WvxI18Msg *msg = event->msg;
  // The first event of LoggingCallsBuildMessagesAndTraces becomes, for example, "message 5000
  // nosuchcat 1 7009 m 5 - - -".
  events().push_back(std::string(WvxGetEventIsMessage(event) ? "message " : "trace ") +
                     std::to_string(WvxGetEventLevel(event)) + " " + (msg->catalogue ? msg->catalogue : "-") + " " +
                     std::to_string(msg->set) + " " + std::to_string(msg->key) + " " + text + " " +
                     prop("wvx_prop_srcfile") + " " + prop("wvx_prop_srcline") + " " + prop("wvx_prop_srcfunction"));
  PlkMemoryFree(text);
}

const char kChain[] =
    "sarvik.errorLogger.listenerNames = cap.err\n"
    "cap.className = test_capture\n"
    "app.className = wvx_basiclogger\n"
    "app.listenerNames = cap.a flt.warn cap.b\n"
    "flt.warn.className = wvx_levelfilter\n"
    "flt.warn.level = WARN\n"
    "flt.warn.listenerNames = cap.c\n"
    "lonely.className = wvx_basiclogger\n"
    "unknown.className = wvx_nosuchclass\n"
    "multi.className = wvx_basiclogger\n"
    "multi.listenerNames = cap.a cap.b\n"
    "multi.one.listenerNames = cap.c cap.odd nothing.here unknown cap.c\n";

class Dispatch : public ::testing::Test {
 protected:
  // The comma expression registers the capture class while registered_ is initialised. Because
  // registered_ is declared before toolkit_, the class exists before the configuration is loaded.
  Dispatch() : registered_((wvxtest::registerCaptureClass(), true)), toolkit_(kChain) {}
  // This gives back the fixture's reference to "app"; tests that replace app_ leave it holding a
  // reference.
  ~Dispatch() override { WvxReleaseObject(app_); }

  // What reached the error logger's capture handler, in order, and forgets it.
  std::vector<std::string> errors() {
    std::vector<std::string> found;
    // Captured lines read "object|text"; the 8-character prefix "cap.err|" is dropped.
    for (const std::string &line : captured())
      if (line.rfind("cap.err|", 0) == 0) found.push_back(line.substr(8));
    captured().clear();
    return found;
  }

  bool registered_;
  wvxtest::Toolkit toolkit_;
  // This is initialised after toolkit_ because the members are declared in that order.
  WvxLogger app_ = WvxGetObject("app", nullptr);
};

TEST_F(Dispatch, ListenersInOrderFiltersDepthFirst) {
  ASSERT_TRUE(toolkit_.open());
  captured().clear();
  // INFO reaches cap.a and cap.b but is stopped by the WARN filter. ERROR passes the filter, so
  // cap.c is reached between cap.a and cap.b, depth first.
  WvxLogInfo(app_, nullptr, 1, 1, "one", WVX_END);
  WvxLogError(app_, nullptr, 1, 2, "two %1$s", WVX_STRING, "x", WVX_END);
  EXPECT_EQ(captured(),
            (std::vector<std::string>{"cap.a|one", "cap.b|one", "cap.a|two x", "cap.c|two x", "cap.b|two x"}));
}

// The inherited "listenerNames" is applied first and the node's own replaces it. An object that
// exists with a class other than its configuration's is taken as it is, a name given twice once,
// and names that give no object are left out after their message.
TEST_F(Dispatch, ListenerNamesOfANodeReplaceTheInheritedOnes) {
  // It is made before multi.one so that the lookup of its listeners finds this console handler
  // already existing.
  WvxObject odd = WvxGetObject("cap.odd", "wvx_consolehandler");
  captured().clear();
  WvxLogger one = WvxGetObject("multi.one", nullptr);
  std::vector<std::string> names;
  for (WvxIterator it = WvxGetListeners(one); it != nullptr; it = it->next)
    names.push_back(static_cast<WvxObject>(it->elem)->name);
  // The inherited cap.a and cap.b are gone, and the second cap.c adds nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"cap.c", "cap.odd"}));
  EXPECT_EQ(errors(),
            (std::vector<std::string>{
                "WVXBC0063W A class must be specified before object 'nothing.here' can be created.",
                "WVXBC0062W Class 'wvx_nosuchclass' must be defined before object 'unknown' can be created.",
            }));
  for (WvxObject o : {one, odd}) WvxReleaseObject(o);
}

// Each logging call makes one event: messages carry catalogue, set and key; traces carry their
// format as text and only the source properties that were given.
TEST_F(Dispatch, LoggingCallsBuildMessagesAndTraces) {
  // Only the process callback is given; every event sent to a "test_events" handler goes to
  // recordEvent.
  WvxAddHandlerClass("test_events", nullptr, nullptr, nullptr, nullptr, recordEvent, nullptr, nullptr);
  WvxLogger calls = WvxGetObject("calls", "wvx_basiclogger");
  WvxHandler handler = WvxGetObject("events", "test_events");
  WvxAddListener(calls, handler);
  // ALL lets every trace level through, including DEBUG_MAX.
  WvxSetObjProp(calls, "level", "ALL");
  events().clear();
  // A catalogue that does not exist is still carried as given, and the text is bound from the
  // format.
  WvxLogWarn(calls, "nosuchcat", 1, 7009, "m %1$d", WVX_INT, 5, WVX_END);
  // WvxLogMsg gives the level -9999.
  WvxLogMsg(calls, nullptr, 1, 12, "plain", WVX_END);
  WvxLogDebugMid(calls, "f.c", "fn", 42, "t %1$s", WVX_STRING, "x", WVX_END);
  // Without a file name, the source line is also left out although 43 is passed; only the function
  // remains.
  WvxLogDebugMax(calls, nullptr, "fn", 43, "no file", WVX_END);
  WvxLogDebugMin(calls, "f.c", nullptr, 44, "no function", WVX_END);
  WvxLogText(calls, "text", WVX_END);
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "message 5000 nosuchcat 1 7009 m 5 - - -",
                          "message -9999 - 1 12 plain - - -",
                          "trace 2000 - 0 0 t x f.c 42 fn",
                          "trace 1000 - 0 0 no file - - fn",
                          "trace 3000 - 0 0 no function f.c 44 -",
                          "trace -9999 - 0 0 text - - -",
                      }));
  for (WvxObject o : {calls, handler}) WvxReleaseObject(o);
}

TEST_F(Dispatch, ToolkitMessagesAboutObjects) {
  captured().clear();
  // "app" already exists as wvx_basiclogger, so asking for another class fails with 0061W.
  EXPECT_EQ(WvxGetObject("app", "wvx_pdlogger"), nullptr);
  EXPECT_EQ(WvxGetObject("x", "wvx_nosuchclass"), nullptr);
  // "unknown" is configured with a class that was never defined, which gives 0062W as for "x".
  EXPECT_EQ(WvxGetObject("unknown", nullptr), nullptr);
  // No class is configured or given, which gives 0063W.
  EXPECT_EQ(WvxGetObject("nothing.configured", nullptr), nullptr);
  app_->cls = nullptr;  // an object without class record
  EXPECT_EQ(WvxGetObject("app", nullptr), nullptr);
  // The class record is put back so that the destructor's release works on a whole object.
  app_->cls = static_cast<WvxObjClass *>(wvxIntlStringToObjClassMapGet(WVX_TK_CLASSES, "wvx_basiclogger"));
  app_->refs--;  // the lookup's reference, which the corrupt object could not give back
  WvxLogger lonely = WvxGetObject("lonely", nullptr);
  // "lonely" has no listeners, so the event produces WVXLG01E instead of output.
  WvxLogWarn(lonely, nullptr, 1, 1, "nobody hears this", WVX_END);
  WvxReleaseObject(lonely);
  EXPECT_EQ(errors(),
            (std::vector<std::string>{
                "WVXBC0061W Object 'app' exists but is of class 'wvx_basiclogger' instead of 'wvx_pdlogger' .",
                "WVXBC0062W Class 'wvx_nosuchclass' must be defined before object 'x' can be created.",
                "WVXBC0062W Class 'wvx_nosuchclass' must be defined before object 'unknown' can be created.",
                "WVXBC0063W A class must be specified before object 'nothing.configured' can be created.",
                "WVXBC0060W The object named 'app' is corrupt.",
                "WVXLG01E No listeners are registered with the logger lonely.",
            }));
}

TEST_F(Dispatch, LevelsAndEnabling) {
  struct {
    const char *level;
    const char *logging;
    int eventLevel;
    bool passes;
  } const cases[] = {
      {"OFF", "on", WVX_LEVEL_FATAL, false},      {"OFF", "on", WVX_LEVEL_NONE, true},
      {"OFF", "on", WVX_LEVEL_OFF, true},         {"-9999", "on", WVX_LEVEL_DEBUG_MAX, true},
      {"INFO", "on", WVX_LEVEL_DEBUG_MAX, false}, {"INFO", "On", WVX_LEVEL_INFO, true},
      {"ALL", "Off", WVX_LEVEL_NONE, false},      {"ALL", "FALSE", WVX_LEVEL_FATAL, false},
      {"ALL", "0", WVX_LEVEL_FATAL, true},  // neither on nor off: no change
  };
  for (const auto &c : cases) {
    // Logging is turned back on first so that an "Off" from the previous case does not carry over.
    WvxSetObjProp(app_, "logging", "true");
    WvxSetObjProp(app_, "level", c.level);
    WvxSetObjProp(app_, "logging", c.logging);
    EXPECT_EQ(WvxIsLoggable(app_, c.eventLevel), c.passes) << c.level << " " << c.logging << " " << c.eventLevel;
    captured().clear();
    // A real dispatch is checked as well, so the listeners receive exactly what WvxIsLoggable
    // promises.
    WvxLogMsgWithId(app_, "ID1E", c.eventLevel, nullptr, 1, 1, "text", WVX_END);
    EXPECT_EQ(!captured().empty(), c.passes) << c.level << " " << c.logging << " " << c.eventLevel;
  }
}

TEST_F(Dispatch, ReleasedObjectIsDestroyedAndReadsItsConfigurationAgain) {
  // A second lookup returns the same object with one more reference.
  WvxLogger again = WvxGetObject("app", nullptr);
  EXPECT_EQ(again, app_);
  WvxSetObjProp(app_, "level", "OFF");
  EXPECT_EQ(app_->refs, 3);  // the registry's and two callers'
  WvxReleaseObject(again);
  // Once only the registry's reference is left, the object is destroyed. The next lookup builds it
  // again from the configuration, so the OFF set above is lost.
  WvxReleaseObject(app_);
  app_ = WvxGetObject("app", nullptr);
  EXPECT_TRUE(WvxIsLoggable(app_, WVX_LEVEL_DEBUG_MIN));  // the configuration's level, not OFF
  EXPECT_EQ(app_->refs, 2);
  // A listener group holds a reference too: the filter lives on while the logger lists it.
  WvxObject filter = WvxGetObject("flt.warn", nullptr);
  // The count covers the registry's reference, app's listener group and this lookup.
  EXPECT_EQ(filter->refs, 3);
  WvxReleaseObject(filter);
}

TEST_F(Dispatch, ListenerThatWouldCloseACycleIsRefused) {
  WvxObject a = WvxGetObject("cyc.a", "test_capture");
  WvxObject b = WvxGetObject("cyc.b", "test_capture");
  WvxObject c = WvxGetObject("cyc.c", "test_capture");
  captured().clear();
  // The first argument is the source and the second its listener, giving the chain a, b, c.
  EXPECT_TRUE(WvxAddListener(a, b));
  EXPECT_TRUE(WvxAddListener(b, c));
  // c to a would close the loop a, b, c, a.
  EXPECT_FALSE(WvxAddListener(c, a));
  EXPECT_FALSE(WvxAddListener(a, a));
  EXPECT_TRUE(WvxAddListener(app_, a));
  EXPECT_EQ(errors(),
            (std::vector<std::string>{
                "WVXBC0064W Object 'cyc.a' cannot listen to object 'cyc.c', because it would receive its own events.",
                "WVXBC0064W Object 'cyc.a' cannot listen to object 'cyc.a', because it would receive its own events.",
            }));
  WvxLogError(app_, nullptr, 1, 1, "once", WVX_END);
  // Each object of the cycle chain receives the event once, after the configured listeners of app
  // and in chain order.
  EXPECT_EQ(captured(), (std::vector<std::string>{"cap.a|once", "cap.c|once", "cap.b|once", "cyc.a|once", "cyc.b|once",
                                                  "cyc.c|once"}));
  for (WvxObject o : {a, b, c}) WvxReleaseObject(o);
}

TEST_F(Dispatch, DescriptionBelongsToTheClass) {
  WvxObject one = WvxGetObject("console.one", "wvx_consolehandler");
  WvxObject two = WvxGetObject("console.two", "wvx_consolehandler");
  // With no description set, the class's default text is returned, as a copy to free.
  char *before = WvxGetObjectDesc(two);
  EXPECT_STREQ(before, "Handles output to the console");
  // Setting it through one object changes what every object of the class returns.
  WvxSetObjProp(one, "description", "Console of %1$s");
  char *after = WvxGetObjectDesc(two);
  EXPECT_STREQ(after, "Console of %1$s");
  for (char *text : {before, after}) PlkMemoryFree(text);
  for (WvxObject o : {one, two}) WvxReleaseObject(o);
}

}  // namespace
