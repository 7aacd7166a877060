// wvx_file_names.cpp - the names of a file handler's log files.
//
// "fileName" is split once into directory, base and extension; the file of number n is composed
// as the directory, "/", the base (which keeps the separator in front of it, hence the doubled
// separator of the composed names), n when not 0, and "." with the extension. A digit that ends
// the base gets a "_" after it, so that a backup's number never runs into the name's own digits.
// The extension and that digit are looked for in the last path component only.
#include <cstdio>
#include <cstring>

#include "wvx_handlers.h"

namespace {

// The last '.' of the name's last path component, or NULL.
char *extensionDot(char *name) {
  char *dot = PlkStringRChr(name, '.');
  char *slash = PlkStringRChr(name, '/');
  return dot != nullptr && (slash == nullptr || dot > slash) ? dot : nullptr;
}

void freeParts(WvxFileHandlerVars *vars) {
  PlkMemoryFree(vars->path);
  PlkMemoryFree(vars->dir);
  PlkMemoryFree(vars->base);
  PlkMemoryFree(vars->ext);
  vars->path = vars->dir = vars->base = vars->ext = nullptr;
  vars->startNumber = 0;
}

// The process's working directory, or NULL after a platform error report.
char *workingDirectory() {
  char cwd[CX_MAX_PATH];
  CxStatus status = CxProcessGetCwd(cwd, CX_MAX_PATH - 1);
  if (!CxStatusIsSuccess(status)) {
    WvxReportPlatformErr(status);
    return nullptr;
  }
  return PlkStringDup(cwd);
}

}  // namespace

void wvxGetNativePath(const char *value, char *buf) {
  int i = 0;
  for (; value[i] != '\0' && i < WVX_FH_MAX_NAME; ++i) buf[i] = value[i] == '\\' ? '/' : value[i];
  buf[i] = '\0';
}

char *wvxFHTrailingBaseDigit(const char *value) {
  if (value == nullptr) return nullptr;
  size_t len = PlkStringLen(value);
  char *copy = static_cast<char *>(PlkMemoryMalloc(len + 2));
  if (copy == nullptr) return nullptr;
  PlkStringCpy(copy, value);
  char *dot = extensionDot(copy);
  char *end = dot != nullptr ? dot : copy + len;
  if (end > copy && CxIsASCIIDigit(end[-1])) {
    std::memmove(end + 1, end, PlkStringLen(end) + 1);
    *end = '_';
  }
  return copy;
}

char *wvxSetFileNameParts(const char *dir, const char *base, int number, const char *ext) {
  char digits[16] = "";
  if (number != 0) std::snprintf(digits, sizeof digits, "%d", number);
  const char *parts[] = {dir, dir != nullptr ? "/" : nullptr, base, digits, ext != nullptr ? "." : nullptr, ext};
  return WvxStrACat(6, parts, nullptr);
}

bool wvxFHGetFileNameParts(const char *value, WvxFileHandlerVars *vars, bool logErrors) {
  freeParts(vars);
  if (PlkStringLen(value) > WVX_FH_MAX_NAME) {
    if (logErrors)
      wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_VALUE_TOO_LONG, WVX_STRING, "fileName", WVX_INT, WVX_FH_MAX_NAME, WVX_END);
    return false;
  }
  char name[WVX_FH_MAX_NAME + 1];
  wvxGetNativePath(value, name);
  if (char *dot = extensionDot(name)) {
    vars->ext = PlkStringDup(dot + 1);
    *dot = '\0';
  }
  char *digits = name + PlkStringLen(name);
  while (digits > name && CxIsASCIIDigit(digits[-1])) --digits;
  if (*digits != '\0') {
    sscanf(digits, "%d", &vars->startNumber);
    *digits = '\0';
  }
  char *slash = PlkStringRChr(name, '/');
  vars->base = PlkStringDup(slash != nullptr ? slash : name);
  if (slash != nullptr && slash > name) {
    *slash = '\0';
    vars->dir = PlkStringDup(name);
  } else {
    vars->dir = workingDirectory();
  }
  vars->path = wvxSetFileNameParts(vars->dir, vars->base, vars->startNumber, vars->ext);
  return vars->path != nullptr;
}
