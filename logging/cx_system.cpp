// cx_system.cpp - host name, time stamps and character classes of the portability layer.
#include <netdb.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "cx_status.h"

namespace {

void copyName(char *buf, size_t size, const char *name) {
  strncpy(buf, name, size - 1);
  buf[size - 1] = '\0';
}

}  // namespace

// The host's name when it is fully qualified; otherwise the resolved name when that is.
CxStatus CxSystemGetFQHostname(char *buf, size_t size) {
  if (buf == nullptr || size == 0) return CxStatusError(EINVAL);
  char host[256];
  if (gethostname(host, sizeof host) != 0) return cxErrnoStatus();
  host[sizeof host - 1] = '\0';
  if (strchr(host, '.') != nullptr) {
    copyName(buf, size, host);
    return CxStatusSuccess();
  }
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_flags = AI_CANONNAME;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return CxStatusError(ENOENT);
  const char *canon = res->ai_canonname;
  copyName(buf, size, canon != nullptr && strchr(canon, '.') != nullptr ? canon : host);
  freeaddrinfo(res);
  return CxStatusSuccess();
}

int64_t CxSystemGetTimestamp(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

bool CxIsASCIIDigit(int c) { return c >= '0' && c <= '9'; }
bool CxIsLocalDigit(int c) { return CxIsASCIIDigit(c); }
bool CxIsASCIIAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Text is never EBCDIC on this platform.
void CxETOA(char *) {}
