// wvx_report.cpp - how the toolkit reports its own problems: numbered messages through its error
// logger "sarvik.errorLogger" while it is open, platform errors as WARN events with the system's
// text, and the messages of its opening on standard error in the default code set. Also starts
// and ends the internationalisation side of the toolkit.
#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include "qen_conv.h"
#include "qen_cs.h"
#include "wvx_event.h"
#include "wvx_msg.h"
#include "wvx_object.h"
#include "wvx_toolkit.h"

namespace {

constexpr size_t kPlatformTextMax = 512;  // the system's text in UTF-8, NUL included
constexpr size_t kTerminalTextMax = 4095; // converted output on a terminal, NUL included

}  // namespace

qen_cs_t *WVX_CS_UTF8 = nullptr;

void wvxI18InitQen(void) {
  qen_init();
  WVX_CS_UTF8 = qen_cs_new("UTF8");
}

void wvxI18UninitQen(void) {
  qen_cs_free(WVX_CS_UTF8);
  WVX_CS_UTF8 = nullptr;
  wvxI18FreeEbcdicHandles();
  qen_uninit();
}

WvxObject wvxToolkitLogger(void) { return WVX_TK_ISOPEN ? WVX_TK_ERROR_LOG : nullptr; }

void wvxIntlLogVA(int level, int index, const char *text, ...) {
  WvxObject logger = wvxToolkitLogger();
  if (!wvxObjectPassesLevel(logger, level)) return;
  WvxFLog fLog = wvxObjectLoggerFLog(logger);
  if (fLog == nullptr) return;
  va_list args;
  va_start(args, text);
  WvxEvent *event = WvxVaAllocEvent(level, WVXMSG_CATALOGUE, 1, index, text, args);
  va_end(args);
  if (event == nullptr) return;
  WvxSetEventIsMessage(event, true);
  fLog(logger, event);
  WvxFreeEvent(event);
}

void WvxReportPlatformErr(CxStatus status) {
  if (CxStatusIsSuccess(status)) return;
  char sysText[256];
  const char *msg = strerror_r(CxStatusGetErrno(status), sysText, sizeof sysText);
  char utf8[kPlatformTextMax];
  if (qen_to_utf8(nullptr, msg, -1, utf8, sizeof utf8) <= 0) utf8[0] = '\0';
  utf8[sizeof utf8 - 1] = '\0';
  wvxIntlLogVA(WVX_LEVEL_WARN, WVX_MSG_PLATFORM_ERROR, utf8, WVX_END);
}

void wvxI18PrintUTF8AsLocal(FILE *stream, const char *text) {
  if (stream == nullptr || text == nullptr) return;
  char local[kTerminalTextMax];
  if (qen_from_utf8(nullptr, text, -1, local, sizeof local) <= 0) local[0] = '\0';
  local[sizeof local - 1] = '\0';  // longer output is cut so that it fits with its NUL
  fputs(local, stream);
}

void wvxPrintToolkitMsg(int index, const char *parm) {
  if (index < 0 || index >= WVXMSG_COUNT) return;
  WvxI18Msg *msg = wvxIntlAllocI18Msg(WVXMSG_CATALOGUE, 1, index, wvxmsg[index]);
  if (msg == nullptr) return;
  if (parm != nullptr) wvxIntlAddI18MsgParmString(msg, parm);
  char *text = wvxIntlBindI18Msg(msg);
  wvxIntlFreeI18Msg(msg);
  if (text == nullptr) return;
  wvxI18PrintUTF8AsLocal(stderr, text);
  fputc('\n', stderr);
  PlkMemoryFree(text);
}
