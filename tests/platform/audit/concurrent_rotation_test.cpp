// Eight writer processes append 1000 records each to one raw log while auditctl rotates it three times.
// Every rotated log is collected right after its rotation, as trailmaker removes it before the next one.
// Then the audit-parsing library reads the three rotated logs and the live log: every record must come
// back exactly once, as an event of its own, with its text intact and a serial no other record has.
#include <auparse.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "audit_fixture.h"
#include "vemk_audit.h"

namespace {

constexpr int kWriters = 8;
constexpr int kRecordsEach = 1000;
constexpr int kRotations = 3;

std::string event_text(int writer, int record) {
  char text[160];
  std::snprintf(text, sizeof text,
                "type=QDO_EVENT_EXT_COMMIT_DOCUMENT_ATTEMPT component=RETENTION MANAGER colmnt=/c1 nodeid=n1 "
                "path=/c1/w%d/doc%d",
                writer, record);
  return text;
}

// Progress of the writers, in memory shared with the test.
struct Progress {
  std::atomic<int> written{0};
  std::atomic<int> failed{0};
};

// Writes this writer's records, one channel per event as the middleware does; exits 0 when all were accepted.
[[noreturn]] void writer_main(int writer, const std::string &log, Progress *progress) {
  for (int i = 0; i < kRecordsEach; ++i) {
    int fd = audit_open();
    int rc = audit_log_user_message(fd, AUDIT_USER, event_text(writer, i).c_str(), nullptr, nullptr, nullptr,
                                    log.c_str(), 1);
    audit_close(fd);
    if (rc <= 0) {
      progress->failed.fetch_add(1);
      std::_Exit(1);
    }
    progress->written.fetch_add(1);
  }
  std::_Exit(0);
}

struct Parsed {
  int events = 0;
  std::vector<std::string> texts;
  std::vector<unsigned long> serials;
};

// Reads a raw log with the audit-parsing library; the text of a USER record is what stands between
// "msg='" and ": exe=", as trailmaker takes it.
Parsed parse(const std::string &file) {
  Parsed out;
  auparse_state_t *au = auparse_init(AUSOURCE_FILE, file.c_str());
  if (au == nullptr) return out;
  while (auparse_next_event(au) > 0) {
    ++out.events;
    EXPECT_EQ(auparse_get_num_records(au), 1u) << file << " event " << out.events;
    EXPECT_EQ(auparse_get_type(au), AUDIT_USER);
    std::string record = auparse_get_record_text(au);
    size_t from = record.find("msg='");
    size_t to = record.find(": exe=");
    if (from == std::string::npos || to == std::string::npos || to < from) {
      ADD_FAILURE() << "not a user record: " << record;
      continue;
    }
    out.texts.push_back(record.substr(from + 5, to - from - 5));
    out.serials.push_back(auparse_get_serial(au));
  }
  auparse_destroy(au);
  return out;
}

class ConcurrentRotation : public audit_test::ScratchDir {};

TEST_F(ConcurrentRotation, EveryRecordLandsOnceWhole) {
  const std::string log = path("n1.rawlog");
  void *shared = ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto *progress = new (shared) Progress;

  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) writer_main(w, log, progress);
    writers.push_back(pid);
  }

  std::vector<std::string> files;
  for (int r = 1; r <= kRotations; ++r) {
    // Rotate while the writers are busy: after a quarter, a half and three quarters of the records.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (progress->written.load() < r * kWriters * kRecordsEach / (kRotations + 1) &&
           progress->failed.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    audit_test::Run run = audit_test::run_auditctl({"-Z", log});
    ASSERT_EQ(run.status, 0) << run.err;
    files.push_back(path("collected." + std::to_string(r)));
    ASSERT_EQ(std::rename((log + ".1").c_str(), files.back().c_str()), 0);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid;
  }
  ::munmap(shared, sizeof(Progress));
  files.push_back(log);

  std::set<std::string> texts;
  std::set<unsigned long> serials;
  int events = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    std::string content = audit_test::read_file(files[f]);
    EXPECT_EQ(content.rfind(audit_test::kStart, 0), 0u) << files[f];
    bool rotated = f + 1 < files.size();
    bool ends_closed = content.size() >= sizeof audit_test::kEnd - 1 &&
                       content.compare(content.size() - (sizeof audit_test::kEnd - 1), std::string::npos,
                                       audit_test::kEnd) == 0;
    EXPECT_EQ(ends_closed, rotated) << files[f];

    Parsed parsed = parse(files[f]);
    events += parsed.events;
    for (const std::string &t : parsed.texts) EXPECT_TRUE(texts.insert(t).second) << "twice: " << t;
    for (unsigned long s : parsed.serials) EXPECT_TRUE(serials.insert(s).second) << "serial twice: " << s;
  }
  EXPECT_EQ(events, kWriters * kRecordsEach);
  std::set<std::string> expected;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kRecordsEach; ++i) expected.insert(event_text(w, i));
  EXPECT_TRUE(texts == expected) << texts.size() << " distinct texts read back";
}

}  // namespace
