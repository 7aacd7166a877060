// wvx_multiproc_handler.cpp - the multi-process file handler: one log file that several processes
// write, each with its own handler and descriptor.
//
// A System V semaphore found by "MPFileSemKey" makes the size check, the rollover and the write of
// one record exclusive across the processes. Rollover copies the active file into backup number 1
// and then empties the active file in place, so every process's descriptor (opened with append)
// stays valid and writes at the new end. The active file is emptied only after the copy succeeded
// and reached the disk; a failed copy leaves it as it is, to be rolled over at the next record.
#include <fcntl.h>

#include <cstdio>

#include "wvx_handlers.h"

namespace {

enum { kCopyChunk = 8192 };

WvxFileHandlerVars *varsOf(WvxObject handler) {
  return wvxIntlObjType(handler) == WVX_TYPE_HANDLER ? static_cast<WvxFileHandlerVars *>(handler->vars) : nullptr;
}

bool succeeded(CxStatus status) {
  if (!CxStatusIsSuccess(status)) WvxReportPlatformErr(status);
  return CxStatusIsSuccess(status);
}

void reportRollover(const WvxFileHandlerVars *vars, int index, const char *name) {
  if (vars->logInternalErrs) wvxMessage(WVX_LEVEL_WARN, index, WVX_STRING, name, WVX_END);
}

// Copies the active file from its start into `backup`; false after message 72 or 73.
bool copyActive(WvxFileHandlerVars *vars, const char *backup) {
  if (!CxStatusIsSuccess(CxFileSeek(&vars->file, 0, SEEK_SET))) {
    reportRollover(vars, WVX_MSG_ROLLOVER_READ, vars->path);
    return false;
  }
  CxFile out = {-1};
  int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
  if (!CxStatusIsSuccess(CxFileOpenMode(&out, backup, flags, vars->filePermission))) {
    std::printf("ERR opening %s pre rollover\n", backup);
    reportRollover(vars, WVX_MSG_ROLLOVER_WRITE, backup);
    return false;
  }
  char buf[kCopyChunk];
  bool readFailed = false, writeFailed = false;
  for (;;) {
    ssize_t got = 0, put = 0;
    if (!CxStatusIsSuccess(CxFileRead(&vars->file, buf, sizeof buf, &got))) {
      readFailed = true;
      break;
    }
    if (got <= 0) break;
    if (!CxStatusIsSuccess(CxFileWrite(&out, buf, static_cast<size_t>(got), &put)) || put != got) {
      writeFailed = true;
      break;
    }
  }
  if (!CxStatusIsSuccess(CxFileFlush(&out))) writeFailed = true;
  if (!CxStatusIsSuccess(CxFileClose(&out))) writeFailed = true;
  if (readFailed) reportRollover(vars, WVX_MSG_ROLLOVER_READ, vars->path);
  if (writeFailed) reportRollover(vars, WVX_MSG_ROLLOVER_WRITE, backup);
  return !readFailed && !writeFailed;
}

// Copies the active file into number 1 and empties it, keeping its identity.
void rollActiveLog(WvxFileHandlerVars *vars) {
  char *backup = wvxSetFileNameParts(vars->dir, vars->base, 1, vars->ext);
  bool copied = backup != nullptr && copyActive(vars, backup);
  PlkMemoryFree(backup);
  if (copied && succeeded(CxFileTrunc(&vars->file))) {
    succeeded(CxFileSeek(&vars->file, 0, SEEK_SET));
    vars->size = 0;
  }
}

}  // namespace

void wvxMultiProcFileHandlerDoRollover(WvxFileHandlerVars *vars) {
  wvxFileHandlerShiftFiles(vars, 1);
  rollActiveLog(vars);
}

void WvxMultiProcFileHandlerFOpen(WvxObject handler) {
  WvxFileHandlerVars *vars = varsOf(handler);
  if (vars == nullptr || vars->path == nullptr || vars->open) return;
  if (!vars->semaphoreOpen) {
    if (!succeeded(CxSemOpen(&vars->semaphoreId, vars->semaphoreKey))) return;
    vars->semaphoreOpen = 1;
  }
  wvxFileHandlerMakeDir(vars);
  int flags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC;
  if (succeeded(CxFileOpenMode(&vars->file, vars->path, flags, vars->filePermission))) vars->open = 1;
}

void WvxMultiProcFileHandlerFProcess(WvxObject handler, WvxEvent *event) {
  WvxFileHandlerVars *vars = varsOf(handler);
  if (vars == nullptr || !wvxIntlIsObjectEnabled(handler)) return;
  WvxMultiProcFileHandlerFOpen(handler);
  if (!vars->open) return;
  char *text = wvxFileHandlerEncode(vars, wvxIntlHandlerDoFmt(handler, event));
  if (text != nullptr && succeeded(CxSemLock(vars->semaphoreId))) {
    int64_t size = 0;
    if (succeeded(CxFileGetSize(&vars->file, &size))) vars->size = static_cast<uint64_t>(size);
    if (vars->maxFiles > 1 && vars->size >= static_cast<uint64_t>(vars->maxSize))
      wvxMultiProcFileHandlerDoRollover(vars);
    ssize_t count = 0;
    succeeded(CxFileWrite(&vars->file, text, PlkStringLen(text), &count));
    succeeded(CxSemUnlock(vars->semaphoreId));
  }
  PlkMemoryFree(text);
  WvxBasicObjectFLog(handler, event);
}

void WvxMultiProcFileHandlerFClose(WvxObject handler) {
  WvxFileHandlerVars *vars = varsOf(handler);
  if (vars == nullptr || !vars->open) return;
  succeeded(CxFileClose(&vars->file));
  vars->open = 0;
}
