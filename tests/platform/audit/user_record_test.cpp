// The USER record byte for byte: its formatting from given header values, and what one call of
// audit_log_user_message appends to a raw log.
#include "user_record.h"

#include <unistd.h>

#include <cstdio>
#include <regex>

#include "audit_fixture.h"
#include "vemk_audit.h"

namespace {

using vemk_audit::RecordHeader;

struct FormatCase {
  const char *name;
  RecordHeader header;
  const char *exe;
  const char *message;
  const char *hostname;
  const char *addr;
  const char *tty;
  int result;
  const char *expected;
};

constexpr RecordHeader kHeader{1765700000, 7, 42, 1234, 0, 4294967295U, 4294967295U};
constexpr char kAuditpost[] = "/opt/osprel/vemk/bin/auditpost";

TEST(UserRecord, FormatsEachCaseByteForByte) {
  const FormatCase cases[] = {
      {"product message, no peer", kHeader, kAuditpost,
       "type=QDO_EVENT_EXT_COMMIT_DOCUMENT_ATTEMPT component=RETENTION MANAGER colmnt=/c1 nodeid=n1 path=/c1/d", nullptr,
       nullptr, nullptr, 1,
       "type=USER msg=audit(1765700000.007:42): pid=1234 uid=0 auid=4294967295 ses=4294967295 "
       "msg='type=QDO_EVENT_EXT_COMMIT_DOCUMENT_ATTEMPT component=RETENTION MANAGER colmnt=/c1 nodeid=n1 path=/c1/d: "
       "exe=\"/opt/osprel/vemk/bin/auditpost\" hostname=? addr=? terminal=? res=success'\n"},
      {"peer given, failed result", {12, 999, 1, 7, 1000, 1000, 3}, "/bin/x", "m", "node1", "10.1.2.3", "pts/0", 0,
       "type=USER msg=audit(12.999:1): pid=7 uid=1000 auid=1000 ses=3 msg='m: exe=\"/bin/x\" hostname=node1 "
       "addr=10.1.2.3 terminal=pts/0 res=failed'\n"},
      {"line ends become blanks, empty peer is ?", kHeader, kAuditpost, "a\nb\n", "", "x\ny", nullptr, 1,
       "type=USER msg=audit(1765700000.007:42): pid=1234 uid=0 auid=4294967295 ses=4294967295 msg='a b : "
       "exe=\"/opt/osprel/vemk/bin/auditpost\" hostname=? addr=x y terminal=? res=success'\n"},
      {"executable with a blank and a quote in hexadecimal", {1, 0, 2, 3, 4, 5, 6}, "/tmp/a b\"", "", nullptr, nullptr,
       nullptr, 5,
       "type=USER msg=audit(1.000:2): pid=3 uid=4 auid=5 ses=6 msg=': exe=2F746D702F61206222 hostname=? addr=? "
       "terminal=? res=success'\n"},
      {"unknown executable", {1, 0, 2, 3, 4, 5, 6}, "", "m", nullptr, nullptr, nullptr, 1,
       "type=USER msg=audit(1.000:2): pid=3 uid=4 auid=5 ses=6 msg='m: exe=? hostname=? addr=? terminal=? "
       "res=success'\n"},
  };
  for (const FormatCase &c : cases) {
    std::string text = vemk_audit::user_record_text(c.message, c.exe, c.hostname, c.addr, c.tty, c.result);
    EXPECT_EQ(vemk_audit::format_user_record(c.header, text), c.expected) << c.name;
  }
}

class UserRecordInLog : public audit_test::ScratchDir {};

// Two calls into a new raw log: the start marker, then one line per call with serials 1 and 2 and this
// process's identity; each call reports the length of its record.
TEST_F(UserRecordInLog, AppendsOneLinePerCallAfterTheStartMarker) {
  const std::string log = path("n1.rawlog");
  const char *texts[] = {"type=QDO_EVENT_EXT_A component=EL colmnt=/c nodeid=n1", "second 'quoted' text"};
  int results[2];
  for (int i = 0; i < 2; ++i) {
    int fd = audit_open();
    ASSERT_GE(fd, 0);
    results[i] = audit_log_user_message(fd, AUDIT_USER, texts[i], nullptr, nullptr, nullptr, log.c_str(), 1);
    audit_close(fd);
  }

  const RecordHeader self = vemk_audit::current_header(0);
  const std::string exe = vemk_audit::current_executable();
  ASSERT_FALSE(exe.empty());
  std::string content = audit_test::read_file(log);
  // The time stamp is the one thing that cannot be known in advance: replace it before comparing.
  std::string stamped = std::regex_replace(content, std::regex(R"(msg=audit\([0-9]+\.[0-9]{3}:)"), "msg=audit(T:");
  std::string expected = audit_test::kStart;
  for (unsigned i = 0; i < 2; ++i) {
    char line[4096];
    int length = std::snprintf(line, sizeof line,
                               "type=USER msg=audit(T:%u): pid=%ld uid=%u auid=%u ses=%u msg='%s: exe=\"%s\" "
                               "hostname=? addr=? terminal=? res=success'\n",
                               i + 1, static_cast<long>(::getpid()), ::getuid(), self.auid, self.ses, texts[i],
                               exe.c_str());
    expected += line;
    // "T" stands for the 14 characters of SEC.MSEC.
    EXPECT_EQ(results[i], length - 1 + 14) << "record " << i + 1;
  }
  EXPECT_EQ(stamped, expected);
}

}  // namespace
