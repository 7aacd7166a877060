// wvx_file_handler.cpp - the file handler: writes each event's text into a local log file and
// rolls the file over by size, keeping maxFiles files (the active one and its numbered backups).
//
// The file is opened lazily, before the first write and again after a property change or when
// the file has vanished. Each opening checks the size once: a full file is closed, rolled over and
// a new active file opened, so one record can carry the file past maxSize and the rollover happens
// before the next record. The handler assumes its process is the only writer of its files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "wvx_handlers.h"

namespace {

WvxFileHandlerVars *varsOf(WvxObject handler) {
  return wvxIntlObjType(handler) == WVX_TYPE_HANDLER ? static_cast<WvxFileHandlerVars *>(handler->vars) : nullptr;
}

void reportIfFailed(CxStatus status) {
  if (!CxStatusIsSuccess(status)) WvxReportPlatformErr(status);
}

// Writes a text owned by the caller in the handler's code set; false when the write failed.
bool writeText(WvxFileHandlerVars *vars, char *text, size_t *length) {
  text = wvxFileHandlerEncode(vars, text);
  *length = PlkStringLen(text);
  ssize_t count = 0;
  CxStatus status = CxFileWrite(&vars->file, text, *length, &count);
  PlkMemoryFree(text);
  reportIfFailed(status);
  return CxStatusIsSuccess(status);
}

bool readSize(WvxFileHandlerVars *vars) {
  int64_t size = 0;
  CxStatus status = CxFileGetSize(&vars->file, &size);
  reportIfFailed(status);
  if (CxStatusIsSuccess(status)) vars->size = static_cast<uint64_t>(size);
  return CxStatusIsSuccess(status);
}

bool full(const WvxFileHandlerVars *vars) {
  return vars->maxFiles > 1 && vars->size >= static_cast<uint64_t>(vars->maxSize);
}

// True when the active file's name still names a regular file.
bool stillThere(const WvxFileHandlerVars *vars) {
  struct stat st;
  return stat(vars->path, &st) == 0 && S_ISREG(st.st_mode);
}

bool openActive(WvxFileHandlerVars *vars) {
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (vars->appending ? O_APPEND : O_TRUNC);
  CxStatus status = CxFileOpenMode(&vars->file, vars->path, flags, vars->filePermission);
  reportIfFailed(status);
  if (!CxStatusIsSuccess(status)) return false;
  vars->open = 1;
  readSize(vars);
  return true;
}

void rollOver(WvxObject handler, WvxFileHandlerVars *vars) {
  WvxFileHandlerFClose(handler);
  wvxFileHandlerDoRollover(vars);
  vars->size = 0;
}

// Removes or renames one file of the rollover; a missing file is no error.
void rollStep(CxStatus status) {
  if (!CxStatusIsSuccess(status) && CxStatusGetErrno(status) != ENOENT) WvxReportPlatformErr(status);
}

// The number of a file of the log in its directory: `entry` is `stem` (the name of number 0 without
// its extension), the number unless 0 as "%d" writes it, then "." and `ext` unless there is none;
// -1 for any other name.
int numberOf(const char *entry, const char *stem, const char *ext) {
  size_t stemLength = strlen(stem);
  if (strncmp(entry, stem, stemLength) != 0) return -1;
  const char *digits = entry + stemLength;
  const char *end = digits;
  while (*end >= '0' && *end <= '9') ++end;
  if (ext != nullptr ? *end != '.' || strcmp(end + 1, ext) != 0 : *end != '\0') return -1;
  size_t count = static_cast<size_t>(end - digits);
  if (count == 0) return 0;
  if (*digits == '0' || count > 9) return -1;  // no leading zero; nine digits stay within an int
  int number = 0;
  for (const char *p = digits; p < end; ++p) number = number * 10 + (*p - '0');
  return number;
}

// The numbers from `lowest` to `highest` whose files exist, found with one listing of the log's
// directory, so that a large maxFiles costs nothing for the backups that were never made. False when
// the directory cannot be listed.
bool existingNumbers(const WvxFileHandlerVars *vars, int lowest, int highest, std::vector<int> *numbers) {
  char *stemPath = wvxSetFileNameParts(vars->dir, vars->base, 0, nullptr);
  if (stemPath == nullptr) return false;
  char *slash = strrchr(stemPath, '/');
  const char *stem = slash != nullptr ? slash + 1 : stemPath;
  std::string dir = slash == nullptr ? "." : slash == stemPath ? "/" : std::string(stemPath, slash);
  DIR *listing = opendir(dir.c_str());
  if (listing != nullptr) {
    while (const dirent *entry = readdir(listing)) {
      int n = numberOf(entry->d_name, stem, vars->ext);
      if (n >= lowest && n <= highest) numbers->push_back(n);
    }
    closedir(listing);
  }
  PlkMemoryFree(stemPath);
  return listing != nullptr;
}

}  // namespace

void wvxFileHandlerMakeDir(WvxFileHandlerVars *vars) {
  CxFilePath dir;
  if (vars->dir != nullptr && CxInitFilePath(&dir, vars->dir) && CxFilePathMkdirs(&dir, vars->dirPermission) == 0)
    return;
  if (vars->logInternalErrs)
    wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_BAD_FILE_PATH, WVX_STRING, "fileName", WVX_STRING,
               vars->dir != nullptr ? vars->dir : "NULL", WVX_END);
}

void wvxFileHandlerShiftFiles(WvxFileHandlerVars *vars, int lowest) {
  char *last = wvxSetFileNameParts(vars->dir, vars->base, vars->maxFiles - 1, vars->ext);
  rollStep(CxFileNameRemove(last));
  PlkMemoryFree(last);
  int highest = vars->maxFiles - 2;
  if (highest < lowest) return;
  std::vector<int> numbers;
  if (!existingNumbers(vars, lowest, highest, &numbers)) {
    // The directory cannot be listed: every number is tried, a missing file being no error.
    numbers.clear();
    for (int n = lowest; n <= highest; ++n) numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end(), std::greater<int>());
  for (int n : numbers) {
    char *from = wvxSetFileNameParts(vars->dir, vars->base, n, vars->ext);
    char *to = wvxSetFileNameParts(vars->dir, vars->base, n + 1, vars->ext);
    rollStep(CxFileNameRename(from, to));
    PlkMemoryFree(from);
    PlkMemoryFree(to);
  }
}

void wvxFileHandlerDoRollover(WvxFileHandlerVars *vars) { wvxFileHandlerShiftFiles(vars, 0); }

void WvxFileHandlerFOpen(WvxObject handler) {
  WvxFileHandlerVars *vars = varsOf(handler);
  if (vars == nullptr || vars->path == nullptr) return;
  bool rolled = false;
  if (vars->open) {
    if (!stillThere(vars) || !readSize(vars)) {
      WvxFileHandlerFClose(handler);
    } else if (full(vars)) {
      rollOver(handler, vars);
      rolled = true;
    } else {
      return;
    }
  }
  wvxFileHandlerMakeDir(vars);
  if (!openActive(vars)) return;
  // A file already full when it is opened (at start, with appending) is rolled over at once; the
  // size is checked once per opening.
  if (!rolled && full(vars)) {
    rollOver(handler, vars);
    if (!openActive(vars)) return;
  }
  if (char *header = wvxIntlHandlerGetFmtHeader(handler)) {
    size_t length = 0;
    if (!writeText(vars, header, &length)) {
      CxFileClose(&vars->file);
      vars->open = 0;
      return;
    }
    vars->size += length;
  }
}

void WvxFileHandlerFProcess(WvxObject handler, WvxEvent *event) {
  WvxFileHandlerVars *vars = varsOf(handler);
  if (vars == nullptr || !wvxIntlIsObjectEnabled(handler)) return;
  WvxFileHandlerFOpen(handler);
  if (char *text = wvxIntlHandlerDoFmt(handler, event)) {
    // The size after the write is the size before it and the record (the handler is its file's
    // only writer); it is not read again from the file, since the next record's open step reads
    // the size afresh before anything uses it.
    size_t length = 0;
    if (writeText(vars, text, &length)) vars->size += length;
  }
  WvxBasicObjectFLog(handler, event);
}

void WvxFileHandlerFClose(WvxObject handler) {
  WvxFileHandlerVars *vars = varsOf(handler);
  if (vars == nullptr || !vars->open) return;
  if (char *trailer = wvxIntlHandlerGetFmtTrailer(handler)) {
    size_t length = 0;
    writeText(vars, trailer, &length);
  }
  reportIfFailed(CxFileClose(&vars->file));
  vars->open = 0;
}
