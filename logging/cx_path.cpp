// cx_path.cpp - path records and directory creation of the portability layer.
//
// A path record holds at most CX_MAX_PATH - 1 characters with every separator stored as '/',
// its length (-1 while invalid) and the index of its last separator. The file handlers create
// the directories of their log files with CxFilePathMkdirs.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cx_status.h"

namespace {

bool usable(const CxFilePath *path) { return path != nullptr && path->len > 0; }

void invalidate(CxFilePath *path) {
  path->buf[0] = '\0';
  path->len = -1;
  path->lastSep = -1;
}

// Gives a directory just created by this process its mode, whatever the file-creation mask.
// The directory is opened without following a link, so that a link put in its place between
// mkdir and here is not followed to someone else's directory.
int setModeOfNewDir(const char *name, mode_t mode) {
  int fd;
  do fd = open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int rc = fchmod(fd, mode) == 0 ? 0 : errno;
  close(fd);
  return rc;
}

}  // namespace

bool CxInitFilePath(CxFilePath *path, const char *name) {
  if (path == nullptr) return false;
  invalidate(path);
  if (name == nullptr) return false;
  int i = 0, lastSep = -1;
  for (; i < CX_MAX_PATH && name[i] != '\0'; ++i) {
    char c = name[i] == '\\' ? '/' : name[i];
    path->buf[i] = c;
    if (c == '/') lastSep = i;
  }
  if (i == CX_MAX_PATH) {  // the name does not end within the record
    invalidate(path);
    return false;
  }
  path->buf[i] = '\0';
  path->len = i;
  path->lastSep = lastSep;
  return true;
}

bool CxFilePathParent(const CxFilePath *path, CxFilePath *parent) {
  if (path == nullptr || parent == nullptr || path->len < 0 || path->lastSep < 0) return false;
  int len = path->lastSep;
  memcpy(parent->buf, path->buf, len);
  parent->buf[len] = '\0';
  parent->len = len;
  parent->lastSep = -1;
  for (int i = 0; i < len; ++i)
    if (parent->buf[i] == '/') parent->lastSep = i;
  return true;
}

int CxFilePathIsDir(const CxFilePath *path) {
  if (!usable(path)) return EINVAL;
  struct stat st;
  if (stat(path->buf, &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int CxFilePathExists(const CxFilePath *path) {
  if (!usable(path)) return EINVAL;
  struct stat st;
  return stat(path->buf, &st) == 0 ? 0 : errno;
}

// Creates the directory and its missing parents. A directory directly below the root has the
// empty path as parent, which is invalid, so it is not created.
int CxFilePathMkdirs(const CxFilePath *path, mode_t mode) {
  int rc = CxFilePathIsDir(path);
  if (rc != ENOENT) return rc;
  CxFilePath parent;
  if (CxFilePathParent(path, &parent)) {
    rc = CxFilePathMkdirs(&parent, mode);
    if (rc != 0) return rc;
  }
  if (mkdir(path->buf, 0777) != 0) return errno == EEXIST ? 0 : errno;  // EEXIST: another process was first
  return setModeOfNewDir(path->buf, mode);
}
