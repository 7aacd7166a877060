// Formatting of USER records and collection of the sender's identity for their header.
#include "user_record.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>

namespace vemk_audit {

namespace {

constexpr unsigned kUnset = 4294967295U;

// Reads a decimal id such as /proc/self/loginuid; kUnset when it cannot be read.
unsigned read_id(const char *path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kUnset;
  char buf[32];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf - 1)) == -1 && errno == EINTR) {
  }
  ::close(fd);
  if (n <= 0) return kUnset;
  buf[n] = '\0';
  char *end = nullptr;
  unsigned long value = std::strtoul(buf, &end, 10);
  if (end == buf || value > kUnset) return kUnset;
  return static_cast<unsigned>(value);
}

std::string read_executable() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof path)) return {};
  return std::string(path, static_cast<size_t>(n));
}

// What a process's records say about it and what does not change during its life: read once per process,
// found afresh in a child after fork (its pid differs) and after exec (the memory starts over).
struct ProcessIdentity {
  pid_t pid = 0;
  std::string exe;
  unsigned auid = kUnset;
  unsigned ses = kUnset;
};

std::mutex g_identity_mutex;
ProcessIdentity g_identity;

ProcessIdentity process_identity() {
  pid_t self = ::getpid();
  std::lock_guard<std::mutex> guard(g_identity_mutex);
  if (g_identity.pid != self) {
    ProcessIdentity fresh;
    fresh.exe = read_executable();
    fresh.auid = read_id("/proc/self/loginuid");
    fresh.ses = read_id("/proc/self/sessionid");
    fresh.pid = self;
    g_identity = std::move(fresh);
  }
  return g_identity;
}

}  // namespace

std::string current_executable() { return process_identity().exe; }

namespace {

// A value the parser must read back as one field: in double quotes when it holds only printable
// characters other than blank and double quote, otherwise as hexadecimal digits of its bytes.
std::string untrusted_field(const std::string &value) {
  if (value.empty()) return "?";
  bool plain = true;
  for (unsigned char c : value) {
    if (c <= 0x20 || c >= 0x7f || c == '"') plain = false;
  }
  if (plain) return "\"" + value + "\"";
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : value) {
    hex += kHex[c >> 4];
    hex += kHex[c & 0xf];
  }
  return hex;
}

void append_text(std::string &out, const char *text) {
  for (const char *p = text; *p != '\0'; ++p) out += (*p == '\n') ? ' ' : *p;
}

void append_optional(std::string &out, const char *text) {
  if (text == nullptr || *text == '\0')
    out += '?';
  else
    append_text(out, text);
}

}  // namespace

RecordHeader current_header(unsigned long serial) {
  RecordHeader h;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  h.sec = now.tv_sec;
  h.msec = static_cast<unsigned>(now.tv_nsec / 1000000);
  h.serial = serial;
  ProcessIdentity self = process_identity();
  h.pid = self.pid;
  h.uid = ::getuid();
  h.auid = self.auid;
  h.ses = self.ses;
  return h;
}

std::string user_record_text(const char *message, const std::string &exe, const char *hostname, const char *addr,
                             const char *tty, int result) {
  std::string text;
  append_text(text, message);
  text += ": exe=";
  text += untrusted_field(exe);
  text += " hostname=";
  append_optional(text, hostname);
  text += " addr=";
  append_optional(text, addr);
  text += " terminal=";
  append_optional(text, tty);
  text += result != 0 ? " res=success" : " res=failed";
  return text;
}

std::string format_user_record(const RecordHeader &h, const std::string &text) {
  char head[160];
  std::snprintf(head, sizeof head, "type=USER msg=audit(%lld.%03u:%lu): pid=%ld uid=%u auid=%u ses=%u msg='",
                h.sec, h.msec, h.serial, h.pid, h.uid, h.auid, h.ses);
  return head + text + "'\n";
}

}  // namespace vemk_audit
