// wvx_handlers.h - the handler classes: the handler base with its formatter plumbing, the console
// handler, the file handler with rollover, the multi-process file handler and the shared-memory
// ring handler.
//
// A handler asks its formatter for an event's text, writes it, then passes the event on to its own
// listeners. All operations run under the toolkit's API lock; the handlers keep no lock of their
// own (the multi-process and ring handlers serialise processes with System V semaphores).
#ifndef WVX_HANDLERS_H
#define WVX_HANDLERS_H

#include "cx_shmem.h"
#include "wvx_internal.h"

// ---------------------------------------------------------------------------------------------
// Handler base.
void WvxBasicHandlerFCfgChange(WvxObject handler, const char *key);
// Replaces the handler's formatter (the new one acquired, the old one released).
void wvxIntlHandlerSetFormatter(WvxObject handler, WvxObject formatter);
WvxObject wvxIntlHandlerGetFormatter(WvxObject handler);  // acquired, or NULL
// The formatter's text for the event, header and trailer: new UTF-8 strings or NULL.
char *wvxIntlHandlerDoFmt(WvxObject handler, WvxEvent *event);
char *wvxIntlHandlerGetFmtHeader(WvxObject handler);
char *wvxIntlHandlerGetFmtTrailer(WvxObject handler);
// The bind operation of the handler's formatter's class, or NULL.
WvxFBindMsg wvxIntlHandlerBindOp(WvxObject handler);

// ---------------------------------------------------------------------------------------------
// Console handler "wvx_consolehandler": writes to standard output in the default code set.
void *WvxConsoleHandlerFAllocVars(void);
void WvxConsoleHandlerFFreeVars(void *vars);
void WvxConsoleHandlerFProcess(WvxObject handler, WvxEvent *event);
void WvxConsoleHandlerFOpen(WvxObject handler);
void WvxConsoleHandlerFClose(WvxObject handler);

// ---------------------------------------------------------------------------------------------
// File handler "wvx_filehandler" (its variables and configuration serve the multi-process
// handler too).
enum {
  WVX_FH_MAX_NAME = 256,  // longest "fileName"
  WVX_FH_DEFAULT_MAX_SIZE = 1048576,
  WVX_FH_UNREADABLE_MAX_SIZE = 1024,
  WVX_FH_DEFAULT_MAX_FILES = 3,
  WVX_FH_DEFAULT_SEM_KEY = 31821,
};

struct WvxFileHandlerVars {
  CxFile file;  // -1 while not open
  unsigned char open;
  uint64_t size;  // the file's size as last read
  int maxSize;
  int maxFiles;  // files kept, the active one included
  char *path;    // the active file (number 0)
  char *dir;     // directory part; NULL when the working directory could not be read
  char *base;    // with the separator in front when the name had a directory
  char *ext;     // without the dot; NULL for none
  int startNumber;
  void *encoding;  // output code set (qen_cs_t *); NULL writes UTF-8 unchanged
  unsigned filePermission;
  unsigned dirPermission;
  unsigned char appending;
  unsigned char semaphoreOpen;
  int semaphoreKey;
  CxSem semaphoreId;
  unsigned char logInternalErrs;
};

void *WvxFileHandlerFAllocVars(void);
void WvxFileHandlerFFreeVars(void *vars);
void WvxFileHandlerFCfgChange(WvxObject handler, const char *key);
void WvxFileHandlerFProcess(WvxObject handler, WvxEvent *event);
void WvxFileHandlerFOpen(WvxObject handler);
void WvxFileHandlerFClose(WvxObject handler);

// File names: "fileName" is split once into directory, base and extension; the file of number n
// is the directory, "/", the base, n when not 0, and "." with the extension.
bool wvxFHGetFileNameParts(const char *value, WvxFileHandlerVars *vars, bool logErrors);
char *wvxSetFileNameParts(const char *dir, const char *base, int number, const char *ext);
char *wvxFHTrailingBaseDigit(const char *value);
void wvxGetNativePath(const char *value, char *buf);
void wvxFileHandlerDoRollover(WvxFileHandlerVars *vars);
// Removes the file of number maxFiles-1 and renames each existing file from maxFiles-2 down to
// `lowest` to the next number; failures are reported and the shift goes on.
void wvxFileHandlerShiftFiles(WvxFileHandlerVars *vars, int lowest);
// The output code set: opened from "fileEncoding" (message 36 when none is found), freed, and
// applied to a text, which is replaced by its conversion (kept in UTF-8 when that fails).
void wvxFileHandlerSetEncoding(WvxObject handler, WvxFileHandlerVars *vars);
void wvxFileHandlerFreeEncoding(WvxFileHandlerVars *vars);
char *wvxFileHandlerEncode(WvxFileHandlerVars *vars, char *text);
// Creates the log directory (mode dirPermission); message 32 when that fails.
void wvxFileHandlerMakeDir(WvxFileHandlerVars *vars);

// ---------------------------------------------------------------------------------------------
// Multi-process file handler "wvx_multiproc_filehandler".
void WvxMultiProcFileHandlerFProcess(WvxObject handler, WvxEvent *event);
void WvxMultiProcFileHandlerFOpen(WvxObject handler);
void WvxMultiProcFileHandlerFClose(WvxObject handler);
void wvxMultiProcFileHandlerDoRollover(WvxFileHandlerVars *vars);

// ---------------------------------------------------------------------------------------------
// Shared-memory ring handler "wvx_jbqhandler".
enum {
  WVX_JBQ_RECORD_VERSION = 1,
  WVX_JBQ_ERR_NO_RING = -1,
  WVX_JBQ_ERR_NO_MEMORY = -20,
  WVX_JBQ_ERR_TIMEOUT = -30,
  WVX_JBQ_FREE_RESERVE = 1024,  // a writer always leaves this much of the ring free
  WVX_JBQ_TRIES = 100,
  WVX_JBQ_WAIT_MS = 5,
};

struct WvxJBQHandlerVars {
  unsigned char open;
  char *jbqLoggerName;
  char *IPCID;
  unsigned char traceEnabled;
  int version;
  unsigned char logInternalErrs;
  CxShMem ring;
};

void *WvxJBQHandlerFAllocVars(void);
void WvxJBQHandlerFFreeVars(void *vars);
void WvxJBQHandlerFCfgChange(WvxObject handler, const char *key);
void WvxJBQHandlerFProcess(WvxObject handler, WvxEvent *event);
void WvxJBQHandlerFOpen(WvxObject handler);
void WvxJBQHandlerFClose(WvxObject handler);
// Copies one record into the ring: 0, or WVX_JBQ_ERR_NO_RING, WVX_JBQ_ERR_TIMEOUT or the lock's code.
int wvxIPCWriteMessage(CxShMem *ring, const char *record, int length);

#endif
