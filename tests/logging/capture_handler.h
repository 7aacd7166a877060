// A handler class of the tests' own, "test_capture": records "object name|message text" of every
// event it receives, then passes the event on to its own listeners.
#ifndef TESTS_LOGGING_CAPTURE_HANDLER_H
#define TESTS_LOGGING_CAPTURE_HANDLER_H

#include <string>
#include <vector>

#include "cmlog.h"
#include "wvx_event.h"
#include "wvx_msg.h"
#include "wvx_object_model.h"

namespace wvxtest {

inline std::vector<std::string> &captured() {
  static std::vector<std::string> lines;
  return lines;
}

inline void captureFProcess(WvxObject handler, WvxEvent *event) {
  char *text = WvxBindEventMsg(event, wvxIntlBindI18Msg);
  captured().push_back(std::string(handler->name) + "|" + (text != nullptr ? text : ""));
  PlkMemoryFree(text);
  WvxBasicObjectFLog(handler, event);
}

// Registers the class (before or after opening the toolkit) and forgets what was captured.
inline void registerCaptureClass() {
  captured().clear();
  WvxAddHandlerClass("test_capture", nullptr, nullptr, nullptr, WvxBasicObjectFCfgChange, captureFProcess, nullptr,
                     nullptr);
}

}  // namespace wvxtest

#endif
