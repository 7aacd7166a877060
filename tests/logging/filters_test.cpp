// The level filter, the message-id filter with its repeat window, and the problem-data logger's
// stamping of events.
#include <unistd.h>

#include "capture_handler.h"
#include "toolkit_fixture.h"

namespace {

using wvxtest::captured;
using wvxtest::makeEvent;

class Filters : public ::testing::Test {
 protected:
  // The comma expression registers the capture class while registered_ is built; members are built
  // in declaration order, so registered_ must stay declared before toolkit_, or the toolkit would
  // read "cap.err.className = test_capture" before that class exists.
  Filters()
      : registered_((wvxtest::registerCaptureClass(), true)),
        toolkit_("sarvik.errorLogger.listenerNames = cap.err\ncap.err.className = test_capture\n") {}

  // Whether the filter passes an event of the level whose text starts with `text`, at `time`.
  bool passes(WvxObject filter, int level, const char *text, int64_t time = 0) {
    WvxEvent *e = makeEvent(level, nullptr, 0, 0, text, WVX_END);
    // The repeat window of the message-id filter compares these times, so a case that tests it
    // must pass its own time.
    e->time = time;
    bool result = WvxIsLoggableByFilter(filter, e);
    WvxFreeEvent(e);
    return result;
  }

  // Holds no useful value; it exists only so the registration runs ahead of toolkit_.
  bool registered_;
  wvxtest::Toolkit toolkit_;
};

TEST_F(Filters, LevelFilter) {
  WvxObject f = WvxGetObject("lvl", "wvx_levelfilter");
  // Each case sets the filter's level and asks about one event level: "OFF" still passes a
  // WVX_LEVEL_NONE event, and a level it does not know, "nonsense", passes everything just as
  // "ALL" does.
  struct {
    const char *level;
    int eventLevel;
    bool passes;
  } const cases[] = {
      {"ALL", WVX_LEVEL_DEBUG_MAX, true}, {"OFF", WVX_LEVEL_FATAL, false}, {"OFF", WVX_LEVEL_NONE, true},
      {"WARN", WVX_LEVEL_INFO, false},    {"WARN", WVX_LEVEL_WARN, true},  {"nonsense", WVX_LEVEL_DEBUG_MAX, true},
  };
  // One filter serves every case, so each case must set its level before it asks.
  for (const auto &c : cases) {
    WvxSetObjProp(f, "level", c.level);
    EXPECT_EQ(passes(f, c.eventLevel, "text"), c.passes) << c.level << " " << c.eventLevel;
  }
  WvxReleaseObject(f);
}

TEST_F(Filters, MessageIdFilterModesAndPatterns) {
  WvxObject f = WvxGetObject("ids", "wvx_msgidfilter");
  // An empty msgIds lists no pattern, so PASSTHRU lets nothing through, while "passthru" shows
  // that the mode is read without regard to case.
  struct {
    const char *mode;
    const char *msgIds;  // NULL: the default "*W *I"
    const char *text;
    bool passes;
  } const cases[] = {
      {"BLOCK", nullptr, "ABC1234W warned", false},   {"BLOCK", nullptr, "ABC1234I told", false},
      {"BLOCK", nullptr, "ABC1234E failed", true},    {"BLOCK", nullptr, "no id here", true},
      {"PASSTHRU", nullptr, "ABC1234W warned", true}, {"passthru", nullptr, "ABC1234E failed", false},
      {"PASSTHRU", nullptr, "no id here", false},     {"PASSTHRU", "KWZ*5033* *9*", "KWZID5033E x", true},
      {"PASSTHRU", "", "KWZID5033E x", false},
  };
  for (const auto &c : cases) {
    WvxSetObjProp(f, "mode", c.mode);
    // The list is set again for each case because the previous case's value would otherwise stay
    // on the filter.
    WvxSetObjProp(f, "msgIds", c.msgIds != nullptr ? c.msgIds : "*W *I");
    EXPECT_EQ(passes(f, WVX_LEVEL_ERROR, c.text), c.passes) << c.mode << " " << c.text;
  }
  // Clearing first leaves only the warning for the unknown mode, which reaches cap.err through the
  // error logger.
  captured().clear();
  WvxSetObjProp(f, "mode", "SOMETIMES");
  EXPECT_EQ(captured(),
            (std::vector<std::string>{"cap.err|WVXFF0020W The property 'mode' for message ID filter ids was set "
                                      "to unknown value SOMETIMES. Expected values are 'BLOCK' or 'PASSTHRU'."}));
  WvxReleaseObject(f);
}

// Worked example with a window of 60000: ABC1234E passes at 1000000 and is blocked up to 1059999,
// passes again at 1060000, which starts a new window, and is blocked to 1119999. Another id, and
// text with no id, pass at any time.
TEST_F(Filters, RepeatedIdPassesOncePerRepeatTime) {
  WvxObject f = WvxGetObject("repeat", "wvx_msgidfilter");
  WvxSetObjProp(f, "msgIds", "*W");
  WvxSetObjProp(f, "msgIdRepeatTime", "60000");
  EXPECT_TRUE(passes(f, WVX_LEVEL_ERROR, "ABC1234E a", 1000000));
  EXPECT_FALSE(passes(f, WVX_LEVEL_ERROR, "ABC1234E b", 1059999));
  EXPECT_TRUE(passes(f, WVX_LEVEL_ERROR, "ABC9999E other id", 1059999));
  EXPECT_TRUE(passes(f, WVX_LEVEL_ERROR, "ABC1234E c", 1060000));
  EXPECT_FALSE(passes(f, WVX_LEVEL_ERROR, "ABC1234E d", 1119999));
  EXPECT_TRUE(passes(f, WVX_LEVEL_ERROR, "no id passes always", 1119999));
  EXPECT_TRUE(passes(f, WVX_LEVEL_ERROR, "no id passes always", 1119999));
  // A window that reaches past the largest time never ends.
  WvxSetObjProp(f, "msgIdRepeatTime", "9223372036854775807");
  // The old 60000 window from 1060000 would have ended by 1120000, so this block comes from the
  // new value.
  EXPECT_FALSE(passes(f, WVX_LEVEL_ERROR, "ABC1234E e", 1120000));
  WvxReleaseObject(f);
}

// What the problem-data logger put on the last event it dispatched.
std::string stamp;

// The process callback of the test_stamp class: it writes each property as "key=value;", with "-"
// when the event lacks it, and frees each value it gets back.
void stampFProcess(WvxObject, WvxEvent *event) {
  stamp.clear();
  for (const char *key : {"product", "component", "serverFormat", "processId", "threadId"}) {
    char *value = WvxGetEventProp(event, key, nullptr);
    stamp += std::string(key) + "=" + (value != nullptr ? value : "-") + ";";
    PlkMemoryFree(value);
  }
  // A NULL msgId prints as "-", so "id=" with nothing after it means an empty id, not a missing
  // one.
  stamp += "id=" + std::string(event->msgId != nullptr ? event->msgId : "-");
}

TEST_F(Filters, ProblemDataLoggerStampsItsEvents) {
  // Only the process callback is given; every other callback of the class is left NULL.
  WvxAddHandlerClass("test_stamp", nullptr, nullptr, nullptr, nullptr, stampFProcess, nullptr, nullptr);
  WvxLogger pd = WvxGetObject("pd", "wvx_pdlogger");
  WvxObject probe = WvxGetObject("probe", "test_stamp");
  WvxAddListener(pd, probe);
  WvxSetObjProp(pd, "product", "vemk");
  // The component contains text shaped like an id, but the first event below still gets an empty
  // id: the id is taken from the message text, as the second event shows.
  WvxSetObjProp(pd, "component", "DM42 KWZID1005W");
  WvxLogWarn(pd, nullptr, 1, 1005, "Could not initialize premigrate list", WVX_END);
  // The logger stamps the real process and the current thread, with the thread id as a signed
  // 32-bit number.
  const std::string ids = "processId=" + std::to_string(getpid()) +
                          ";threadId=" + std::to_string(static_cast<int32_t>(CxThreadGetCurrentID())) + ";";
  // serverFormat=IP was never set on the logger, so the logger supplies it itself.
  EXPECT_EQ(stamp, "product=vemk;component=DM42 KWZID1005W;serverFormat=IP;" + ids + "id=");
  WvxLogWarn(pd, nullptr, 1, 1005, "WVXLG01E looks like an id", WVX_END);
  EXPECT_EQ(stamp, "product=vemk;component=DM42 KWZID1005W;serverFormat=IP;" + ids + "id=WVXLG01E");
  WvxReleaseObject(probe);
  WvxReleaseObject(pd);
}

}  // namespace
