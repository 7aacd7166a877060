// auditctl: the platform's audit control tool, limited to what the middleware runs.
//
//   auditctl -Z FILE
//
// rotates the live raw log FILE: under the writers' lock it keeps the log's last serial in FILE.serial,
// appends the end marker line, moves the log to FILE.1 (replacing an earlier one) and starts a new live
// FILE with the start marker line, so a record written at the same time goes whole into one of the two
// files and the serials of the new live log go on from the old one's. A FILE that does not exist is
// rotated as an empty log. Any other command line prints the usage on standard error and exits with 1.
//
// Fault injection: VEMK_AUDITCTL_FAULT=skip makes -Z do nothing (exit 0); VEMK_AUDITCTL_FAULT=no-end-marker
// rotates without appending the end marker. VEMK_AUDITCTL_HOLD=DIR lets a test stop a rotation half-way: every
// -Z appends its pid to DIR/started; the first one to create DIR/holding then waits, holding the writers' lock
// before the rename, until the FIFO DIR/release has a writer.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "raw_log.h"

namespace {

enum class Fault { kNone, kSkip, kNoEndMarker, kUnknown };

Fault fault_from_environment() {
  const char *value = std::getenv("VEMK_AUDITCTL_FAULT");
  if (value == nullptr || *value == '\0') return Fault::kNone;
  if (std::strcmp(value, "skip") == 0) return Fault::kSkip;
  if (std::strcmp(value, "no-end-marker") == 0) return Fault::kNoEndMarker;
  return Fault::kUnknown;
}

// VEMK_AUDITCTL_HOLD: see the top of the file. Failures of the hook's own files leave the rotation alone.
class Hold {
 public:
  Hold() : dir_(std::getenv("VEMK_AUDITCTL_HOLD") != nullptr ? std::getenv("VEMK_AUDITCTL_HOLD") : "") {
    if (dir_.empty()) return;
    const std::string line = std::to_string(::getpid()) + "\n";
    int fd = ::open((dir_ + "/started").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ssize_t n = ::write(fd, line.data(), line.size());
      (void)n;
      ::close(fd);
    }
  }
  // Called with the writers' lock held: the first rotation of DIR waits for the release.
  void wait_if_first() const {
    if (dir_.empty()) return;
    int claim = ::open((dir_ + "/holding").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0) return;
    ::close(claim);
    int release;
    while ((release = ::open((dir_ + "/release").c_str(), O_RDONLY | O_CLOEXEC)) == -1 && errno == EINTR) {
    }
    if (release >= 0) ::close(release);
  }

 private:
  std::string dir_;
};

int fail(const char *what, const std::string &path) {
  std::fprintf(stderr, "auditctl: %s '%s': %s\n", what, path.c_str(), std::strerror(errno));
  return 1;
}

int rotate(const std::string &live, bool end_marker, const Hold &hold) {
  using vemk_audit::kEndMarker;
  using vemk_audit::kStartMarker;
  const std::string rotated = vemk_audit::rotated_name(live);
  {
    vemk_audit::LockedRawLog log;
    if (log.open(live.c_str()) == -1) return fail("cannot open raw log", live);
    hold.wait_if_first();
    const off_t before = log.size();
    // Kept before the rename: the first writer of the new live log may come only after the rotated
    // log has been collected.
    unsigned long last = vemk_audit::last_serial(log.fd(), before);
    if (last == 0) last = vemk_audit::serial_before(live);
    if (vemk_audit::keep_serial_before(live, last) == -1) return fail("cannot keep the last serial of raw log", live);
    std::string closing = before == 0 ? kStartMarker : "";
    if (end_marker) closing += kEndMarker;
    if (!closing.empty() && log.append(closing) == -1) return fail("cannot close raw log", live);
    if (::rename(live.c_str(), rotated.c_str()) == -1) {
      int saved = errno;
      // The log stays live: take the end marker off again so that later records do not follow it.
      if (::ftruncate(log.fd(), before) == -1)
        std::fprintf(stderr, "auditctl: cannot take the end marker off '%s' again\n", live.c_str());
      errno = saved;
      return fail("cannot rename raw log", live);
    }
  }  // the rotated log's lock is released only now, after the rename
  vemk_audit::LockedRawLog next;
  if (next.open(live.c_str()) == -1) return fail("cannot start raw log", live);
  if (next.size() == 0 && next.append(kStartMarker) == -1) return fail("cannot start raw log", live);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || std::strcmp(argv[1], "-Z") != 0 || argv[2][0] == '\0') {
    std::fputs("usage: auditctl -Z FILE\n", stderr);
    return 1;
  }
  const Hold hold;
  switch (fault_from_environment()) {
    case Fault::kSkip:
      return 0;
    case Fault::kUnknown:
      std::fputs("auditctl: VEMK_AUDITCTL_FAULT must be skip or no-end-marker\n", stderr);
      return 1;
    case Fault::kNoEndMarker:
      return rotate(argv[2], false, hold);
    case Fault::kNone:
      break;
  }
  return rotate(argv[2], true, hold);
}
