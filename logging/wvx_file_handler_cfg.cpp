// wvx_file_handler_cfg.cpp - the variables and properties of the file handler, shared with the
// multi-process file handler.
//
// A property change that affects the output ("fileName", the size and count limits, "appending",
// the permissions, the code set, the semaphore key) closes the file; the next event opens it again
// under the new settings.
#include <cctype>
#include <climits>
#include <cstdio>

#include "wvx_event.h"
#include "wvx_handlers.h"

namespace {

enum : unsigned { kDefaultFilePermission = 0744, kDefaultDirPermission = 0771 };

WvxFileHandlerVars *varsOf(WvxObject handler) {
  return wvxIntlObjType(handler) == WVX_TYPE_HANDLER ? static_cast<WvxFileHandlerVars *>(handler->vars) : nullptr;
}

// Both file handler classes close through the file handler's closing here (trailer included).
void closeFile(WvxObject handler) { WvxFileHandlerFClose(handler); }

int intProp(WvxObject handler, const char *key, int unreadable) {
  bool found = false;
  int value = WvxGetMapPropInt(handler->props, key, &found);
  return found ? value : unreadable;
}

// The size limit in bytes. A number above the largest size is clamped to it, also one beyond any
// integer; 0 or less would roll every record and counts as unreadable, as a text that is no number does.
int sizeProp(WvxObject handler, const char *key) {
  char *value = wvxIntlGetObjProp(handler, key, nullptr);
  int size = WVX_FH_UNREADABLE_MAX_SIZE;
  int64_t number = 0;
  if (wvxScanLong(value, &number)) {
    if (number > INT_MAX)
      size = INT_MAX;
    else if (number > 0)
      size = static_cast<int>(number);
  } else if (value != nullptr) {
    // The scan refuses only what is no number and numbers out of range: digits after an optional
    // plus sign are a number too large.
    const char *p = value;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+') ++p;
    if (isdigit(static_cast<unsigned char>(*p))) size = INT_MAX;
  }
  PlkMemoryFree(value);
  return size;
}

bool boolProp(WvxObject handler, const char *key, bool unreadable) {
  bool found = false;
  unsigned char value = WvxGetMapPropBool(handler->props, key, &found);
  return found ? value == 1 : unreadable;
}

void setFileName(WvxObject handler, WvxFileHandlerVars *vars) {
  char *value = wvxIntlGetObjProp(handler, "fileName", nullptr);
  // An empty value (a "fileName =" line) names no file: it would make the directory the log file.
  if (value == nullptr || *value == '\0') {
    if (vars->logInternalErrs) wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_VALUE_REQUIRED, WVX_STRING, "fileName", WVX_END);
    PlkMemoryFree(value);
    return;
  }
  char *name = wvxFHTrailingBaseDigit(value);
  closeFile(handler);
  if (name != nullptr) wvxFHGetFileNameParts(name, vars, vars->logInternalErrs);
  PlkMemoryFree(name);
  PlkMemoryFree(value);
}

// "%4o": at most four octal digits; message 74 and no change when the value is not readable so.
void setPermission(WvxObject handler, WvxFileHandlerVars *vars, const char *key, unsigned *mode) {
  char *value = wvxIntlGetObjProp(handler, key, nullptr);
  if (value == nullptr) return;
  closeFile(handler);
  unsigned parsed;
  if (sscanf(value, "%4o", &parsed) == 1)
    *mode = parsed;
  else if (vars->logInternalErrs)
    wvxMessage(WVX_LEVEL_WARN, WVX_MSG_BAD_PERMISSION_MASK, WVX_STRING, value, WVX_STRING, handler->name, WVX_END);
  PlkMemoryFree(value);
}

}  // namespace

void *WvxFileHandlerFAllocVars(void) {
  auto *vars = static_cast<WvxFileHandlerVars *>(PlkMemoryCalloc(1, sizeof(WvxFileHandlerVars)));
  if (vars == nullptr) return nullptr;
  vars->file.fd = -1;
  vars->maxSize = WVX_FH_DEFAULT_MAX_SIZE;
  vars->maxFiles = WVX_FH_DEFAULT_MAX_FILES;
  vars->filePermission = kDefaultFilePermission;
  vars->dirPermission = kDefaultDirPermission;
  vars->appending = 1;
  vars->semaphoreKey = WVX_FH_DEFAULT_SEM_KEY;
  vars->semaphoreId = -1;
  vars->logInternalErrs = 1;
  wvxFHGetFileNameParts("default.log", vars, true);
  return vars;
}

void WvxFileHandlerFFreeVars(void *block) {
  auto *vars = static_cast<WvxFileHandlerVars *>(block);
  if (vars == nullptr) return;
  if (vars->open) CxFileClose(&vars->file);
  wvxFileHandlerFreeEncoding(vars);
  PlkMemoryFree(vars->path);
  PlkMemoryFree(vars->dir);
  PlkMemoryFree(vars->base);
  PlkMemoryFree(vars->ext);
  PlkMemoryFree(vars);
}

void WvxFileHandlerFCfgChange(WvxObject handler, const char *key) {
  WvxFileHandlerVars *vars = varsOf(handler);
  if (vars == nullptr || key == nullptr) return;
  if (PlkStringCmp(key, "fileName") == 0) {
    setFileName(handler, vars);
  } else if (PlkStringCmp(key, "maxFileSize") == 0 || PlkStringCmp(key, "maxFileBytes") == 0) {
    closeFile(handler);
    vars->maxSize = sizeProp(handler, key);
  } else if (PlkStringCmp(key, "maxFiles") == 0) {
    closeFile(handler);
    vars->maxFiles = intProp(handler, key, WVX_FH_DEFAULT_MAX_FILES);
  } else if (PlkStringCmp(key, "appending") == 0) {
    closeFile(handler);
    vars->appending = boolProp(handler, key, true);
  } else if (PlkStringCmp(key, "filePermission") == 0) {
    setPermission(handler, vars, key, &vars->filePermission);
  } else if (PlkStringCmp(key, "dirPermission") == 0) {
    setPermission(handler, vars, key, &vars->dirPermission);
  } else if (PlkStringCmp(key, "fileEncoding") == 0) {
    closeFile(handler);
    wvxFileHandlerSetEncoding(handler, vars);
  } else if (PlkStringCmp(key, "MPFileSemKey") == 0) {
    closeFile(handler);
    int semKey = intProp(handler, key, 0);
    vars->semaphoreKey = semKey != 0 ? semKey : WVX_FH_DEFAULT_SEM_KEY;  // key 0 would be a private set
  } else if (PlkStringCmp(key, "logInternalErrs") == 0) {
    vars->logInternalErrs = boolProp(handler, key, true);
  } else {
    WvxBasicHandlerFCfgChange(handler, key);
  }
}
