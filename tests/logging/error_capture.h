// A stand-in error logger for tests of the toolkit's own messages: while it lives, the toolkit
// counts as open and its error logger is a logger of a capture class that records each event's
// level, key and bound text.
#ifndef TESTS_LOGGING_ERROR_CAPTURE_H
#define TESTS_LOGGING_ERROR_CAPTURE_H

#include <string>
#include <vector>

#include "wvx_event.h"
#include "wvx_msg.h"
#include "wvx_object.h"
#include "wvx_toolkit.h"

struct CapturedEvent {
  int level;
  int key;
  std::string text;
};

class ErrorCapture {
 public:
  explicit ErrorCapture(int level = WVX_LEVEL_DEBUG_MIN) {
    cls_.type = WVX_TYPE_LOGGER;
    cls_.name = const_cast<char *>("capture");
    cls_.ops.logger.fLog = &ErrorCapture::log;
    obj_.cls = &cls_;
    obj_.name = const_cast<char *>("sarvik.errorLogger");
    obj_.enabled = true;
    obj_.w1.level = level;
    sink() = &events;
    WVX_TK_ERROR_LOG = &obj_;
    WVX_TK_ISOPEN = true;
  }
  ~ErrorCapture() {
    WVX_TK_ISOPEN = false;
    WVX_TK_ERROR_LOG = nullptr;
    sink() = nullptr;
  }
  std::vector<CapturedEvent> events;

 private:
  static std::vector<CapturedEvent> *&sink() {
    static std::vector<CapturedEvent> *s = nullptr;
    return s;
  }
  static void log(WvxObject, WvxEvent *event) {
    char *text = wvxIntlBindI18Msg(event->msg);
    sink()->push_back({WvxGetEventLevel(event), event->msg->key, text != nullptr ? text : "<null>"});
    PlkMemoryFree(text);
  }
  WvxObjClass cls_{};
  wvxObjectImpl obj_{};
};

#endif
