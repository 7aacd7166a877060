// The serial of the last record, found in the tail of a raw log whatever else the log holds.
#include "raw_log.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The write leaves the descriptor's offset at the end. last_serial receives the descriptor and the
// content length.
unsigned long serial_of(const std::string &content) {
  int fd = ::memfd_create("rawlog", MFD_CLOEXEC);
  EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  unsigned long serial = vemk_audit::last_serial(fd, static_cast<off_t>(content.size()));
  ::close(fd);
  return serial;
}

std::string record(const std::string &serial, const std::string &text = "m") {
  return "type=USER msg=audit(1765700000.007:" + serial + "): pid=1 uid=0 auid=4294967295 ses=4294967295 msg='" +
         text + ": exe=\"/x\" hostname=? addr=? terminal=? res=success'\n";
}

TEST(RawLogTail, FindsTheLastRecordsSerial) {
  const std::string start = vemk_audit::kStartMarker;
  const std::string end = vemk_audit::kEndMarker;
  // The fixed text of a record is well under 200 characters, so each filled record stays below
  // kMaxRecordLength while three of them together exceed it.
  const std::string filler(vemk_audit::kMaxRecordLength - 200, 'f');
  struct Case {
    const char *name;
    std::string content;
    unsigned long serial;
  } cases[] = {
      {"empty", "", 0},
      {"start marker only", start, 0},
      {"records", start + record("41") + record("42"), 42},
      {"rotated", start + record("41") + record("42") + end, 42},
      {"serial-like text inside the message", start + record("7", "x msg=audit(1.000:999) y"), 7},
      {"other record types count", start + "type=SYSCALL msg=audit(1.5:8): arch=c000003e\n", 8},
      {"a broken last line is passed over", start + record("5") + "type=USER msg=audit(9:x): pid", 5},
      {"long records before the last one", start + record("3", filler) + record("4", filler) + record("5", filler), 5},
  };
  // Each row gets a fresh in-memory file, so no row sees another's content.
  for (const Case &c : cases) EXPECT_EQ(serial_of(c.content), c.serial) << c.name;
}

}  // namespace
