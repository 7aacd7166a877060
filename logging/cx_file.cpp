// cx_file.cpp - open files and file names of the portability layer.
//
// Each call wraps one POSIX call and reports its outcome as a CxStatus; nothing is logged here.
// Names are localised first: '\' becomes '/', and a name that does not fit the CX_MAX_PATH-byte
// copy with its NUL is refused with ENAMETOOLONG rather than cut.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cx_status.h"

namespace {

// Localises `name` into `buf`; the status says why it could not.
CxStatus localize(const char *name, char (&buf)[CX_MAX_PATH]) {
  if (name == nullptr) return CxStatusError(EINVAL);
  if (!CxFileNameLocalize(name, buf, sizeof buf)) return CxStatusError(ENAMETOOLONG);
  return CxStatusSuccess();
}

bool validFile(const CxFile *file) { return file != nullptr && file->fd >= 0; }

}  // namespace

bool CxFileNameLocalize(const char *name, char *buf, size_t size) {
  if (name == nullptr || buf == nullptr || size == 0) return false;
  size_t len = strnlen(name, size);
  if (len == size) return false;  // no room for the terminating NUL
  for (size_t i = 0; i <= len; ++i) buf[i] = name[i] == '\\' ? '/' : name[i];
  return true;
}

bool CxFileNameGetNative(const char *name, char *buf, size_t size) { return CxFileNameLocalize(name, buf, size); }

CxStatus CxFileOpenMode(CxFile *file, const char *name, int flags, mode_t mode) {
  if (file == nullptr) return CxStatusError(EINVAL);
  file->fd = -1;
  char local[CX_MAX_PATH];
  CxStatus st = localize(name, local);
  if (!CxStatusIsSuccess(st)) return st;
  int fd;
  // Close-on-exec: the log files must not leak into the commands the programs run.
  do fd = open(local, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return cxErrnoStatus();
  file->fd = fd;
  return CxStatusSuccess();
}

CxStatus CxFileOpen(CxFile *file, const char *name, int flags) { return CxFileOpenMode(file, name, flags, 0600); }

CxStatus CxFileClose(CxFile *file) {
  if (!validFile(file)) return CxStatusError(EINVAL);
  int rc = close(file->fd);
  file->fd = -1;  // closed even when close reports an error: the descriptor is gone either way
  return rc == 0 ? CxStatusSuccess() : cxErrnoStatus();
}

CxStatus CxFileRead(CxFile *file, void *buf, size_t size, ssize_t *count) {
  if (count != nullptr) *count = -1;
  if (!validFile(file) || buf == nullptr) return CxStatusError(EINVAL);
  ssize_t n = read(file->fd, buf, size);
  if (count != nullptr) *count = n;
  return n < 0 ? cxErrnoStatus() : CxStatusSuccess();
}

// A closed file (-1) goes to write as it is, so that its failure reads as the bad descriptor it is.
CxStatus CxFileWrite(CxFile *file, const void *data, size_t len, ssize_t *count) {
  if (count != nullptr) *count = -1;
  if (file == nullptr || data == nullptr) return CxStatusError(EINVAL);
  ssize_t n = write(file->fd, data, len);
  if (count != nullptr) *count = n;
  return n < 0 ? cxErrnoStatus() : CxStatusSuccess();
}

// Success means the resulting offset is 0: the toolkit seeks only to return to the start.
CxStatus CxFileSeek(CxFile *file, off_t offset, int origin) {
  if (!validFile(file)) return CxStatusError(EINVAL);
  off_t pos = lseek(file->fd, offset, origin);
  if (pos < 0) return cxErrnoStatus();
  return pos == 0 ? CxStatusSuccess() : CxStatusError(EINVAL);
}

CxStatus CxFileFlush(CxFile *file) {
  if (!validFile(file)) return CxStatusError(EINVAL);
  return fsync(file->fd) == 0 ? CxStatusSuccess() : cxErrnoStatus();
}

CxStatus CxFileGetSize(CxFile *file, int64_t *size) {
  if (!validFile(file) || size == nullptr) return CxStatusError(EINVAL);
  struct stat st;
  if (fstat(file->fd, &st) != 0) return cxErrnoStatus();
  *size = st.st_size;
  return CxStatusSuccess();
}

// Truncates to length 0 and checks the length afterwards: a writer in another process that got
// in between makes the truncation fail rather than pass unnoticed.
CxStatus CxFileTrunc(CxFile *file) {
  if (!validFile(file)) return CxStatusError(EINVAL);
  if (lseek(file->fd, 0, SEEK_SET) < 0) return cxErrnoStatus();
  if (ftruncate(file->fd, 0) != 0) return cxErrnoStatus();
  int64_t size = 0;
  CxStatus st = CxFileGetSize(file, &size);
  if (!CxStatusIsSuccess(st)) return st;
  return size == 0 ? CxStatusSuccess() : CxStatusError(EINVAL);
}

CxStatus CxFileNameRename(const char *oldName, const char *newName) {
  char from[CX_MAX_PATH], to[CX_MAX_PATH];
  CxStatus st = localize(oldName, from);
  if (CxStatusIsSuccess(st)) st = localize(newName, to);
  if (!CxStatusIsSuccess(st)) return st;
  return rename(from, to) == 0 ? CxStatusSuccess() : cxErrnoStatus();
}

CxStatus CxFileNameRemove(const char *name) {
  char local[CX_MAX_PATH];
  CxStatus st = localize(name, local);
  if (!CxStatusIsSuccess(st)) return st;
  return remove(local) == 0 ? CxStatusSuccess() : cxErrnoStatus();
}

CxStatus CxFileNameGetInfo(CxFileInfo *info, const char *name) {
  if (info == nullptr) return CxStatusError(EINVAL);
  char local[CX_MAX_PATH];
  CxStatus st = localize(name, local);
  if (!CxStatusIsSuccess(st)) return st;
  struct stat sb;
  if (stat(local, &sb) != 0) return cxErrnoStatus();
  info->size = sb.st_size;
  info->changeTime = sb.st_ctime;
  info->modifyTime = sb.st_mtime;
  info->accessTime = sb.st_atime;
  return CxStatusSuccess();
}

CxStatus CxFileNameGetSize(const char *name, int64_t *size) {
  if (size == nullptr) return CxStatusError(EINVAL);
  CxFileInfo info;
  CxStatus st = CxFileNameGetInfo(&info, name);
  if (CxStatusIsSuccess(st)) *size = info.size;
  return st;
}
