// wvx_console_handler.cpp - the console handler: writes each event's text on standard output in
// the default code set, the formatter's header once before the first event and its trailer when
// the handler is closed. The toolkit's own messages reach the user through "sarvik.defaultConsole".
#include "wvx_handlers.h"

namespace {

unsigned char *startedFlag(WvxObject handler) {
  return wvxIntlObjType(handler) == WVX_TYPE_HANDLER ? static_cast<unsigned char *>(handler->vars) : nullptr;
}

void print(char *text) {
  if (text == nullptr) return;
  wvxI18PrintUTF8AsLocal(stdout, text);
  PlkMemoryFree(text);
}

}  // namespace

void *WvxConsoleHandlerFAllocVars(void) { return PlkMemoryCalloc(1, sizeof(unsigned char)); }

void WvxConsoleHandlerFFreeVars(void *vars) { PlkMemoryFree(vars); }

void WvxConsoleHandlerFOpen(WvxObject handler) {
  unsigned char *started = startedFlag(handler);
  if (started == nullptr || *started == 1) return;
  print(wvxIntlHandlerGetFmtHeader(handler));
  *started = 1;
}

void WvxConsoleHandlerFProcess(WvxObject handler, WvxEvent *event) {
  if (!wvxIntlIsObjectEnabled(handler) || event == nullptr) return;
  WvxConsoleHandlerFOpen(handler);
  print(wvxIntlHandlerDoFmt(handler, event));
  WvxBasicObjectFLog(handler, event);
}

void WvxConsoleHandlerFClose(WvxObject handler) {
  unsigned char *started = startedFlag(handler);
  if (started == nullptr || *started == 0) return;
  print(wvxIntlHandlerGetFmtTrailer(handler));
  *started = 0;
}
