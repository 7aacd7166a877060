// audit_log_user_message beyond the record's text: refused calls, serials across calls and rotations,
// the writer's identity, fault injection, and record type names.
#include <auparse.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "audit_fixture.h"
#include "raw_log.h"
#include "vemk_audit.h"

namespace {

// Sends `text` through a channel of its own, as the middleware does for each event.
int send(const std::string &log, const char *text) {
  int fd = audit_open();
  int rc = audit_log_user_message(fd, AUDIT_USER, text, nullptr, nullptr, nullptr, log.c_str(), 1);
  audit_close(fd);
  return rc;
}

// The serials of the records of a raw log, in file order.
std::vector<unsigned long> serials(const std::string &log) {
  std::vector<unsigned long> found;
  std::string content = audit_test::read_file(log);
  std::regex serial(R"(msg=audit\([0-9]+\.[0-9]{3}:([0-9]+)\))");
  for (std::sregex_iterator it(content.begin(), content.end(), serial), end; it != end; ++it)
    found.push_back(std::stoul((*it)[1]));
  return found;
}

class UserMessage : public audit_test::ScratchDir {};

TEST_F(UserMessage, RefusesBadCallsWithoutWritingAnything) {
  ::mkdir(path("dir").c_str(), 0700);
  const std::string log = path("n1.rawlog");
  const std::string too_long(vemk_audit::kMaxRecordLength, 'x');
  struct Case {
    const char *name;
    bool open_channel;
    int type;
    const char *message;
    std::string raw;
    int err;
  } cases[] = {
      {"no channel", false, AUDIT_USER, "m", log, EBADF},
      {"other record type", true, AUDIT_USER + 1, "m", log, EINVAL},
      {"no message", true, AUDIT_USER, nullptr, log, EINVAL},
      {"no raw log name", true, AUDIT_USER, "m", "", EINVAL},
      {"raw log in a missing directory", true, AUDIT_USER, "m", path("missing/n1.rawlog"), ENOENT},
      {"raw log is a directory", true, AUDIT_USER, "m", path("dir"), EISDIR},
      {"record too long", true, AUDIT_USER, too_long.c_str(), log, EMSGSIZE},
  };
  for (const Case &c : cases) {
    int fd = c.open_channel ? audit_open() : -1;
    errno = 0;
    int rc = audit_log_user_message(fd, c.type, c.message, nullptr, nullptr, nullptr,
                                    c.raw.empty() ? nullptr : c.raw.c_str(), 1);
    int err = errno;
    audit_close(fd);
    EXPECT_LE(rc, 0) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_FALSE(std::filesystem::exists(log)) << c.name;
  }
}

// The longest text the middleware sends is written whole, and the audit-parsing library reads it back whole:
// an event naming a document of PATH_MAX - 1 bytes in hex (two digits a byte), in a collection whose mount and
// node id make a raw-log path of PATH_MAX - 1 bytes.
TEST_F(UserMessage, WritesTheLongestEventText) {
  const std::string log = path("n1.rawlog");
  const size_t mount_and_node = PATH_MAX - 1 - std::string("//utility/raw_logs/.rawlog").size();
  const std::string mount = "/" + std::string(mount_and_node - 9, 'm');
  const std::string text = "type=QDO_EVENT_EXT_DELETE_EXPIRED_DOCUMENT_CONFIRM component=DOCUMENT EXPIRER colmnt=" +
                           mount + " nodeid=" + std::string(8, 'n') + " path=" + std::string(2 * (PATH_MAX - 1), 'A');
  ASSERT_GT(send(log, text.c_str()), 0);
  auparse_state_t *au = auparse_init(AUSOURCE_FILE, log.c_str());
  ASSERT_NE(au, nullptr);
  ASSERT_GT(auparse_next_event(au), 0);
  std::string record = auparse_get_record_text(au);
  EXPECT_EQ(auparse_next_event(au), 0);
  auparse_destroy(au);
  EXPECT_NE(record.find("msg='" + text + ": exe="), std::string::npos);
}

// Serials go on from the last record, also into the live log that a rotation starts.
TEST_F(UserMessage, SerialsContinueAcrossRotation) {
  const std::string log = path("n1.rawlog");
  ASSERT_GT(send(log, "one"), 0);
  ASSERT_GT(send(log, "two"), 0);
  ASSERT_EQ(audit_test::run_auditctl({"-Z", log}).status, 0);
  ASSERT_GT(send(log, "three"), 0);
  EXPECT_EQ(serials(log + ".1"), (std::vector<unsigned long>{1, 2}));
  EXPECT_EQ(serials(log), (std::vector<unsigned long>{3}));
  EXPECT_EQ(audit_test::read_file(log).rfind(audit_test::kStart, 0), 0u);
}

// A process keeps its raw log open between records; a log removed in between is started afresh, and the
// record lands in it, not in the removed one.
TEST_F(UserMessage, ALogRemovedBetweenRecordsIsStartedAgain) {
  const std::string log = path("n1.rawlog");
  ASSERT_GT(send(log, "one"), 0);
  ASSERT_TRUE(std::filesystem::remove(log));
  ASSERT_GT(send(log, "two"), 0);
  const std::string text = audit_test::read_file(log);
  EXPECT_EQ(text.rfind(audit_test::kStart, 0), 0u);
  EXPECT_NE(text.find("msg='two"), std::string::npos) << text;
  EXPECT_EQ(text.find("msg='one"), std::string::npos) << text;
}

// A writer killed within its write leaves the start of its record (or of its first write) without a line
// end: the next writer removes it, so that its record starts a line of its own, and the serials go on from the
// last whole record. Also the rotation's end marker gets a line of its own.
TEST_F(UserMessage, ABrokenLastLineOfAKilledWriterIsRemoved) {
  const std::string log = path("n1.rawlog");
  ASSERT_GT(send(log, "one"), 0);
  const std::string whole = audit_test::read_file(log);
  auto write_log = [&](const std::string &bytes) { std::ofstream(log, std::ios::binary | std::ios::trunc) << bytes; };
  struct Case {
    const char *name;
    std::string before;  // what the log holds whole
    std::string broken;  // what the killed writer left after it
  } cases[] = {
      {"cut record", whole, "type=USER msg=audit(1.000:2): pid=1 uid=0 msg='cut sh"},
      {"cut first write", "", std::string(audit_test::kStart).substr(0, 5)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_log(c.before + c.broken);
    ASSERT_GT(send(log, "next"), 0);
    const std::string text = audit_test::read_file(log);
    ASSERT_EQ(text.rfind(c.before.empty() ? audit_test::kStart : c.before, 0), 0u) << text;
    EXPECT_EQ(text.find("cut sh"), std::string::npos) << text;
    EXPECT_EQ(serials(log).back(), c.before.empty() ? 1u : 2u) << text;
  }
  write_log(whole + "type=USER msg=audit(1.000:2): cut");
  ASSERT_EQ(audit_test::run_auditctl({"-Z", log}).status, 0);
  EXPECT_EQ(audit_test::read_file(log + ".1"), whole + vemk_audit::kEndMarker);
}

// The rotated log's collector removes it before the next rotation, often before the new live log got a
// record: the serials still go on, also across rotations of a live log that holds none.
TEST_F(UserMessage, SerialsContinueAfterTheRotatedLogIsCollected) {
  const std::string log = path("n1.rawlog");
  auto rotate_and_collect = [&] {
    ASSERT_EQ(audit_test::run_auditctl({"-Z", log}).status, 0);
    ASSERT_TRUE(std::filesystem::remove(log + ".1"));
  };
  ASSERT_GT(send(log, "one"), 0);
  ASSERT_GT(send(log, "two"), 0);
  rotate_and_collect();
  rotate_and_collect();
  ASSERT_GT(send(log, "three"), 0);
  rotate_and_collect();
  ASSERT_GT(send(log, "four"), 0);
  EXPECT_EQ(serials(log), (std::vector<unsigned long>{4}));
}

// A process remembers its identity and its last serial between records; a forked child writing between
// the parent's records gets its own pid and serials, and the parent's next serial follows the child's.
TEST_F(UserMessage, AForkedChildsRecordsKeepSerialsAndPidsApart) {
  const std::string log = path("n1.rawlog");
  ASSERT_GT(send(log, "parent"), 0);
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) ::_exit(send(log, "child") > 0 && send(log, "child") > 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_GT(send(log, "parent"), 0);
  EXPECT_EQ(serials(log), (std::vector<unsigned long>{1, 2, 3, 4}));
  const std::string text = audit_test::read_file(log);
  const std::string by_child = "pid=" + std::to_string(child) + " ";
  size_t first = text.find(by_child);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(by_child, first + 1), std::string::npos) << text;
  EXPECT_NE(text.rfind("pid=" + std::to_string(::getpid()) + " "), std::string::npos) << text;
  EXPECT_LT(text.rfind(by_child), text.rfind("pid=" + std::to_string(::getpid()) + " ")) << text;
}

// A thread serving a client under the client's file-system identity still writes the process's raw log.
TEST_F(UserMessage, WritesAsTheProcessWhateverTheThreadsFileSystemIdentity) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take another file-system identity";
  ASSERT_EQ(::chmod(dir_.c_str(), 0700), 0);
  const std::string log = path("n1.rawlog");
  ::setfsgid(65534);
  ::setfsuid(65534);
  int rc = send(log, "as a client");
  int fsuid_after = ::setfsuid(static_cast<uid_t>(-1));
  ::setfsuid(0);
  ::setfsgid(0);
  EXPECT_GT(rc, 0);
  EXPECT_EQ(fsuid_after, 65534);
  struct stat st;
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// In a process whose VEMK_AUDIT_FAIL_RECORD is 2, sends three records and reports on standard error which
// calls succeeded (with errno otherwise) and what the raw log holds.
[[noreturn]] void send_three_failing_the_second() {
  ::setenv("VEMK_AUDIT_FAIL_RECORD", "2", 1);
  std::string dir = (std::filesystem::temp_directory_path() / "vemk-audit-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) std::_Exit(1);
  const std::string log = dir + "/n1.rawlog";
  for (const char *text : {"first", "second", "third"}) {
    int rc = send(log, text);
    std::fprintf(stderr, "%s=%d/%d ", text, rc > 0, rc > 0 ? 0 : errno);
  }
  std::string content = audit_test::read_file(log);
  std::fprintf(stderr, "first-written=%d second-written=%d serials=", content.find("msg='first: ") != std::string::npos,
               content.find("msg='second: ") != std::string::npos);
  for (unsigned long serial : serials(log)) std::fprintf(stderr, "%lu,", serial);
  std::filesystem::remove_all(dir);
  std::_Exit(0);
}

// The fault switches are read from the environment of the process; each case runs in a freshly started
// process of its own, so that the process-wide call count starts at zero.
TEST(AuditFaults, FailTheChosenCalls) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("VEMK_AUDIT_FAIL_OPEN", "1", 1);
        int fd = audit_open();
        std::fprintf(stderr, "open=%d errno=%d\n", fd, errno);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "open=-1 errno=111");
  EXPECT_EXIT(send_three_failing_the_second(), ::testing::ExitedWithCode(0),
              "first=1/0 second=0/5 third=1/0 first-written=1 second-written=0 serials=1,2,");
}

TEST(AuditTypeName, NamesRecordTypes) {
  EXPECT_STREQ(audit_msg_type_to_name(AUDIT_USER), "USER");
  EXPECT_STREQ(audit_msg_type_to_name(AUDIT_SYSCALL), "SYSCALL");
  EXPECT_STREQ(audit_msg_type_to_name(AUDIT_PATH), "PATH");
  EXPECT_EQ(audit_msg_type_to_name(99999), nullptr);
}

}  // namespace
