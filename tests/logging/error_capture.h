// Opens the toolkit with its error logger "sarvik.errorLogger" at a given level and a handler of
// a capture class among its listeners, which records each event's level, key and bound text.
#ifndef TESTS_LOGGING_ERROR_CAPTURE_H
#define TESTS_LOGGING_ERROR_CAPTURE_H

#include <string>
#include <vector>

#include "cmlog.h"
#include "props_file.h"
#include "wvx_event.h"
#include "wvx_msg.h"

struct CapturedEvent {
  int level;
  int key;
  std::string text;
};

class ErrorCapture {
 public:
  explicit ErrorCapture(int level = WVX_LEVEL_DEBUG_MIN)
      : file_("sarvik.errorLogger.level=" + std::to_string(level) +
              "\nsarvik.errorLogger.listenerNames=test.capture\ntest.capture.className=test_capture\n"
              "sarvik.defaultConsole.logging=off\n") {
    sink() = &events;
    WvxAddHandlerClass("test_capture", nullptr, nullptr, nullptr, nullptr, &ErrorCapture::process, nullptr, nullptr);
    open = WvxOpenToolkit(file_.path());
  }
  ~ErrorCapture() {
    WvxCloseToolkit();
    sink() = nullptr;
  }
  bool open = false;
  std::vector<CapturedEvent> events;

 private:
  static std::vector<CapturedEvent> *&sink() {
    static std::vector<CapturedEvent> *s = nullptr;
    return s;
  }
  static void process(WvxObject, WvxEvent *event) {
    char *text = wvxIntlBindI18Msg(event->msg);
    sink()->push_back({WvxGetEventLevel(event), event->msg->key, text != nullptr ? text : "<null>"});
    PlkMemoryFree(text);
  }
  TempFile file_;
};

#endif
