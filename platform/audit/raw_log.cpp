// Locked opening, appending and tail reading of a raw audit log (see raw_log.h for the locking rule).
#include "raw_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace vemk_audit {

namespace {

// The bytes of `fd` from `from` up to `to`; fewer when the file ends before or a read fails.
std::vector<char> read_range(int fd, off_t from, off_t to) {
  std::vector<char> buf(static_cast<size_t>(to - from));
  size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, from + static_cast<off_t>(got));
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  buf.resize(got);
  return buf;
}

// Closes `fd` and gives -1, keeping the errno of the failure that ends the call.
int fail_closing(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

}  // namespace

std::string rotated_name(const std::string &live) { return live + ".1"; }

namespace {

// Where the rotation keeps the serial: beside the live log, under a name no collector reads.
std::string kept_serial_name(const std::string &live) { return live + ".serial"; }

// A kept serial is written as this many digits and a line end, always in one write of the same size.
constexpr int kKeptSerialDigits = 20;

unsigned long kept_serial(const std::string &live) {
  int fd = ::open(kept_serial_name(live).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[kKeptSerialDigits + 2] = {};
  ssize_t n;
  while ((n = ::pread(fd, text, kKeptSerialDigits + 1, 0)) == -1 && errno == EINTR) {
  }
  ::close(fd);
  unsigned long serial = 0;
  return n == kKeptSerialDigits + 1 && std::sscanf(text, "%lu", &serial) == 1 ? serial : 0;
}

unsigned long rotated_last_serial(const std::string &live) {
  int fd = ::open(rotated_name(live).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  off_t size = ::lseek(fd, 0, SEEK_END);
  unsigned long serial = size > 0 ? last_serial(fd, size) : 0;
  ::close(fd);
  return serial;
}

}  // namespace

unsigned long serial_before(const std::string &live) {
  unsigned long kept = kept_serial(live);
  unsigned long rotated = rotated_last_serial(live);
  return kept > rotated ? kept : rotated;
}

int keep_serial_before(const std::string &live, unsigned long serial) {
  char text[kKeptSerialDigits + 2];
  std::snprintf(text, sizeof text, "%0*lu\n", kKeptSerialDigits, serial);
  int fd = ::open(kept_serial_name(live).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  ssize_t n;
  while ((n = ::pwrite(fd, text, kKeptSerialDigits + 1, 0)) == -1 && errno == EINTR) {
  }
  if (n != kKeptSerialDigits + 1) {
    if (n >= 0) errno = ENOSPC;
    return fail_closing(fd);
  }
  return ::close(fd);
}

namespace {

// The raw log a process keeps open between records: its path and descriptor (-1 when none), the process
// that opened it, and the file's size after this process's last append with the serial of the last record
// that append wrote (g_kept_end -1: not known). All guarded by g_kept_mutex, which every LockedRawLog holds
// for its lifetime.
std::mutex g_kept_mutex;
std::string g_kept_path;
int g_kept_fd = -1;
pid_t g_kept_pid = 0;
off_t g_kept_end = -1;
unsigned long g_kept_serial = 0;

// Takes the kept descriptor of `path`, or -1 when the process keeps none for it; a descriptor kept for
// another log is closed. A child does not use the descriptor its parent opened: the open file description
// and its lock would be shared, and the lock would not keep the two apart.
int take_kept(const char *path) {
  int fd = g_kept_fd;
  g_kept_fd = -1;
  if (fd >= 0 && g_kept_path == path && g_kept_pid == ::getpid()) return fd;
  if (fd >= 0) ::close(fd);
  g_kept_end = -1;  // what is remembered belongs to the descriptor
  return -1;
}

// The whole-file lock of the open file description: F_WRLCK waiting for it, or F_UNLCK.
int lock_whole(int fd, short type) {
  struct flock whole = {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  int rc;
  while ((rc = ::fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &whole)) == -1 && errno == EINTR) {
  }
  return rc;
}

// The length of the log without a last line that has no line end: what a writer killed within its single
// write leaves (a write to a file is cut short by a fatal signal between pages, and the writer's own cutting
// off never runs). A record appended after it would run on in the same line. Looks back as far as the
// longest first write (start marker and record); a line longer than that is left as it is.
off_t whole_lines_length(int fd, off_t size) {
  if (size == 0 || read_range(fd, size - 1, size) == std::vector<char>{'\n'}) return size;
  const off_t window = static_cast<off_t>(sizeof kStartMarker + kMaxRecordLength);
  off_t from = size > window ? size - window : 0;
  std::vector<char> buf = read_range(fd, from, size);
  if (buf.size() != static_cast<size_t>(size - from)) return size;
  std::string_view text(buf.data(), buf.size());
  size_t nl = text.rfind('\n');
  if (nl != std::string_view::npos) return from + static_cast<off_t>(nl) + 1;
  return from == 0 ? 0 : size;
}

}  // namespace

LockedRawLog::LockedRawLog() : turn_(g_kept_mutex) {}

LockedRawLog::~LockedRawLog() {
  if (fd_ < 0) return;
  if (lock_whole(fd_, F_UNLCK) == -1) {
    ::close(fd_);  // closing the descriptor releases the lock
    return;
  }
  g_kept_fd = fd_;
}

int LockedRawLog::open(const char *path) {
  for (;;) {
    int fd = take_kept(path);
    if (fd < 0) {
      fd = ::open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) return -1;
      g_kept_pid = ::getpid();
    }
    try {
      g_kept_path = path;
    } catch (...) {
      ::close(fd);
      errno = ENOMEM;
      return -1;
    }
    struct stat held;
    struct stat named;
    if (lock_whole(fd, F_WRLCK) == -1 || ::fstat(fd, &held) == -1) return fail_closing(fd);
    if (!S_ISREG(held.st_mode)) {
      errno = EINVAL;
      return fail_closing(fd);
    }
    if (::stat(path, &named) == 0) {
      if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        // The size this process's own last append left ends with its whole record; any other may end with
        // the broken record of a writer that died, which goes before anything is appended.
        off_t size = held.st_size;
        if (size != g_kept_end) {
          off_t whole = whole_lines_length(fd, size);
          if (whole != size && ::ftruncate(fd, whole) == -1) return fail_closing(fd);
          size = whole;
        }
        fd_ = fd;
        size_ = size;
        return 0;
      }
    } else if (errno != ENOENT) {
      return fail_closing(fd);
    }
    // The locked inode was rotated away (or removed) since the descriptor was opened: take the new live log.
    ::close(fd);
    g_kept_end = -1;
  }
}

unsigned long LockedRawLog::last_record_serial() const {
  // The kept descriptor pins the inode, so the size alone tells whether anyone appended since (a record
  // cut off again after a failed write leaves the size, and the contents, as they were).
  if (size_ == g_kept_end) return g_kept_serial;
  return last_serial(fd_, size_);
}

int LockedRawLog::append(const std::string &bytes, unsigned long serial) {
  g_kept_end = -1;
  ssize_t n;
  while ((n = ::write(fd_, bytes.data(), bytes.size())) == -1 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(bytes.size())) {
    size_ += n;
    if (serial != 0) {
      g_kept_end = size_;
      g_kept_serial = serial;
    }
    return 0;
  }
  int saved = (n == -1) ? errno : ENOSPC;
  if (n > 0) {
    // Cut the partial line off again; should that fail as well, the write's failure is the one reported.
    int cut = ::ftruncate(fd_, size_);
    (void)cut;
  }
  errno = saved;
  return -1;
}

namespace {

// The serial of a record line "type=NAME msg=audit(SEC.MSEC:SERIAL): ...", or 0 when the line is not one.
unsigned long record_serial(std::string_view line) {
  if (line.substr(0, 5) != "type=") return 0;
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  std::string_view rest = line.substr(blank + 1);
  constexpr std::string_view kPrefix = "msg=audit(";
  if (rest.substr(0, kPrefix.size()) != kPrefix) return 0;
  std::string header(rest.substr(kPrefix.size(), 64));
  unsigned long long sec = 0;
  unsigned msec = 0;
  unsigned long serial = 0;
  char close = 0;
  if (std::sscanf(header.c_str(), "%llu.%u:%lu%c", &sec, &msec, &serial, &close) != 4 || close != ')') return 0;
  return serial;
}

}  // namespace

unsigned long last_serial(int fd, off_t size) {
  // The last record line ends at most one end marker before the end of the file, and no line is
  // longer than kMaxRecordLength, so this window holds the whole of it.
  const off_t window = static_cast<off_t>(2 * kMaxRecordLength);
  off_t from = size > window ? size - window : 0;
  std::vector<char> buf = read_range(fd, from, size);
  std::string_view text(buf.data(), buf.size());
  // Walk the complete lines from the last one backwards.
  size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;
  while (end > 0) {
    size_t nl = text.rfind('\n', end - 1);
    if (nl == std::string_view::npos && from > 0) break;  // the line starts before the window
    size_t begin = (nl == std::string_view::npos) ? 0 : nl + 1;
    unsigned long serial = record_serial(text.substr(begin, end - begin));
    if (serial != 0) return serial;
    if (nl == std::string_view::npos) break;
    end = nl;
  }
  return 0;
}

}  // namespace vemk_audit
