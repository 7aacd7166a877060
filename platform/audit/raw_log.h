// Locked access to a raw audit log, shared by the record writer of the library and the rotation of
// `auditctl -Z`.
//
// Every change of a raw log (appending a record, appending the end marker, moving it to FILE.1) is made
// while holding a whole-file fcntl write lock on the live log's inode. The lock belongs to the open file
// description (F_OFD_SETLKW), so threads of one process exclude each other as processes do, and closing
// some other descriptor of the file does not drop it. Rotation renames the inode away while holding its
// lock, so whoever obtains a lock checks afterwards that the path still names the locked inode and
// starts over otherwise; a record can therefore never land in a log that rotation has already closed.
#ifndef VEMK_PLATFORM_AUDIT_RAW_LOG_H
#define VEMK_PLATFORM_AUDIT_RAW_LOG_H

#include <sys/types.h>

#include <mutex>
#include <string>

namespace vemk_audit {

// The first line of every raw log and the last line of a rotated one.
inline constexpr char kStartMarker[] = "### Audit Log Start ###\n";
inline constexpr char kEndMarker[] = "### Audit log closed by rotation mechanism ###\n";

// Longest record line (line end included) that the writer accepts; it bounds how far back the writer
// reads to find the serial of the last record. It holds the longest texts the middleware sends, each naming
// a document of PATH_MAX - 1 bytes: an event, about 12.4 KiB (the path in hex beside a mount and node id
// that fill a raw-log path of PATH_MAX - 1 bytes), and trailmaker's re-queue message, about 16.5 KiB (a
// name whose every byte is written as four characters). A longer text is refused whole rather than cut: a
// cut path names another document.
inline constexpr size_t kMaxRecordLength = 32768;

// The name a rotated raw log takes: the live log's path with ".1" appended.
std::string rotated_name(const std::string &live);

// The serial that the logs rotated away from `live` ended with, for the first record of the live log:
// what the last rotation kept beside the log (FILE.serial), or the last record of FILE.1 when that is
// higher; 0 when neither holds one. The rotated log alone would not do: its collector removes it, and a
// new live log may stay without records over several rotations. Read with the live log's lock held.
unsigned long serial_before(const std::string &live);

// Keeps `serial` beside the live log for serial_before, with one write of a fixed-size text; written by
// the rotation while it holds the lock of the log it rotates. 0, or -1 with errno.
int keep_serial_before(const std::string &live, unsigned long serial);

// A raw log opened for appending with its lock held, created empty (mode 0600) when missing.
// The lock is released when the object is destroyed. The descriptor then stays open for the next object
// of the process that opens the same log: opening and closing a file of the cluster file system costs
// several times the record's own write. While an object exists it holds the process's raw-log mutex, so
// the threads of a process take turns (they would wait for each other's lock anyway); a thread must not
// hold two objects at once.
class LockedRawLog {
 public:
  LockedRawLog();
  ~LockedRawLog();
  LockedRawLog(const LockedRawLog &) = delete;
  LockedRawLog &operator=(const LockedRawLog &) = delete;

  // Opens and locks `path`, waiting for the lock; 0, or -1 with errno. A last line without a line end (the
  // start of a record whose writer was killed within its write) is cut off first.
  int open(const char *path);

  // Size of the log when the lock was obtained (0: the start marker still has to be written).
  off_t size() const { return size_; }
  int fd() const { return fd_; }

  // The serial of the last record in the log (0 when it holds none). When the log is the one this process
  // appended to last, through the same descriptor, and has kept the size that append left, nobody has
  // written to it since, so the serial this process wrote is the answer without reading the log's tail.
  unsigned long last_record_serial() const;

  // Appends `bytes` with a single write; a partial write is cut off again so that no broken line stays
  // in the log. `serial` is the serial of the last record in `bytes`, which the process remembers for
  // last_record_serial (0: `bytes` hold no record, nothing is remembered). 0, or -1 with errno.
  int append(const std::string &bytes, unsigned long serial = 0);

 private:
  std::unique_lock<std::mutex> turn_;
  int fd_ = -1;
  off_t size_ = 0;
};

// The serial of the last record in the `size` bytes of the open file `fd`; 0 when it holds none.
unsigned long last_serial(int fd, off_t size);

}  // namespace vemk_audit

#endif  // VEMK_PLATFORM_AUDIT_RAW_LOG_H
