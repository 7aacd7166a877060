// wvx_toolkit_life.cpp - opening and closing the toolkit.
//
// Opening reads the properties file into the configuration registry, registers the built-in
// classes and makes the toolkit's error logger with its console handler; closing destroys every
// object and class and the API lock. A closed toolkit can be opened again and then starts from
// nothing. Both run under the API lock.
#include "wvx_handlers.h"
#include "wvx_internal.h"

namespace {

// Frees everything the toolkit holds, with the API lock held. The toolkit is marked closed and the
// error logger detached first, so that nothing reports through objects being destroyed.
void closeHeld() {
  WVX_TK_ISOPEN = false;
  WVX_TK_ERROR_LOG = nullptr;
  wvxCloseLogMgr();
  wvxIntlCloseObjects();
  wvxI18UninitQen();
}

// Gives the new error logger the console handler "sarvik.defaultConsole" with the default
// formatter, whatever formatter the console's configuration named.
void attachDefaultConsole(WvxObject errorLogger) {
  bool consoleIsNew = !wvxIntlStringToObjMapHasKey(WVX_TK_INSTANCES, WVX_DEFAULT_CONSOLE);
  WvxObject console = wvxIntlGetObject(WVX_DEFAULT_CONSOLE, consoleIsNew ? "wvx_consolehandler" : nullptr);
  if (console == nullptr) return;
  if (consoleIsNew) {
    WvxObject formatter = wvxIntlGetObject(WVX_DEFAULT_FORMATTER, nullptr);
    if (formatter == nullptr) formatter = wvxIntlGetObject(WVX_DEFAULT_FORMATTER, "wvx_basicformatter");
    wvxIntlHandlerSetFormatter(console, formatter);
    wvxIntlReleaseObject(formatter);
  }
  wvxIntlAddListener(errorLogger, console);  // a console already listening stays there once
  wvxIntlReleaseObject(console);
}

// The error logger, made with its console handler when it does not exist yet.
WvxObject makeErrorLogger() {
  if (wvxIntlStringToObjMapHasKey(WVX_TK_INSTANCES, WVX_ERROR_LOGGER))
    return wvxIntlGetObject(WVX_ERROR_LOGGER, nullptr);
  WvxObject errorLogger = wvxIntlGetObject(WVX_ERROR_LOGGER, "wvx_basiclogger");
  if (errorLogger != nullptr) attachDefaultConsole(errorLogger);
  return errorLogger;
}

}  // namespace

bool WvxOpenToolkit(const char *propertiesFile) {
  if (!wvxApiLock()) return false;
  if (WVX_TK_ISOPEN) {
    wvxApiUnlock();
    return true;
  }
  wvxI18InitQen();
  wvxInitLogMgr();
  bool ok = wvxIntlInitClasses();
  if (ok && propertiesFile != nullptr && !wvxDoReadProps(propertiesFile, nullptr)) {
    wvxPrintToolkitMsg(WVX_MSG_PROPS_UNREADABLE, propertiesFile);
    ok = false;
  }
  if (!ok) {
    closeHeld();
    wvxApiUnlock();
    wvxApiLockDestroy();
    return false;
  }
  WVX_TK_ERROR_LOG = makeErrorLogger();
  WVX_TK_ISOPEN = true;
  wvxApiUnlock();
  return true;
}

unsigned char WvxCloseToolkit(void) {
  if (!wvxApiLock()) return WVX_STATUS_NO_LOCK;
  closeHeld();
  wvxApiUnlock();
  CxStatus status = wvxApiLockDestroy();
  if (!CxStatusIsSuccess(status)) WvxReportPlatformErr(status);
  return static_cast<unsigned char>(status & 0xFF);
}
