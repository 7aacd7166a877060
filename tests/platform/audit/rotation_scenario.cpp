// Writers rotating: several writer processes append records to one raw log while auditctl rotates it.
#include "rotation_scenario.h"

#include <auparse.h>
#include <signal.h>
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

namespace audit_test {
namespace {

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

// Writes one writer's records, one channel per event as the middleware does; false when one was refused.
bool write_records(int writer, int records, const std::string &log, Progress *progress) {
  for (int i = 0; i < records; ++i) {
    int fd = audit_open();
    int rc = audit_log_user_message(fd, AUDIT_USER, event_text(writer, i).c_str(), nullptr, nullptr, nullptr,
                                    log.c_str(), 1);
    audit_close(fd);
    if (rc <= 0) {
      progress->failed.fetch_add(1);
      return false;
    }
    progress->written.fetch_add(1);
  }
  return true;
}

// A writer process: `threads` threads, each one writer; exits 0 when every record was accepted.
[[noreturn]] void process_main(int first_writer, int threads, int records, const std::string &log,
                               Progress *progress) {
  std::atomic<bool> all_ok{true};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t)
    running.emplace_back([&, t] {
      if (!write_records(first_writer + t, records, log, progress)) all_ok = false;
    });
  for (std::thread &t : running) t.join();
  std::_Exit(all_ok ? 0 : 1);
}

// The writer processes and their shared progress; whatever is still running when the test gives up is
// ended and reaped.
class Writers {
 public:
  Writers() {
    void *shared = ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) progress_ = new (shared) Progress;
  }
  ~Writers() {
    for (pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (progress_ != nullptr) ::munmap(progress_, sizeof(Progress));
  }
  Writers(const Writers &) = delete;
  Writers &operator=(const Writers &) = delete;

  bool start(const Load &load, const std::string &log) {
    if (progress_ == nullptr) return false;
    for (int p = 0; p < load.processes; ++p) {
      pid_t pid = ::fork();
      if (pid < 0) return false;
      if (pid == 0) process_main(p * load.threads, load.threads, load.records, log, progress_);
      pids_.push_back(pid);
    }
    return true;
  }

  // Waits until `count` records are written or a writer has failed (at most a minute).
  void wait_for(int count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (progress_->written.load() < count && progress_->failed.load() == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Reaps every writer; true when all exited with 0.
  bool finish() {
    bool all_ok = true;
    for (pid_t pid : pids_) {
      int status = 0;
      all_ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all_ok;
    }
    pids_.clear();
    return all_ok;
  }

 private:
  Progress *progress_ = nullptr;
  std::vector<pid_t> pids_;
};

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
  if (au == nullptr) {
    ADD_FAILURE() << "auparse_init cannot read " << file;
    return out;
  }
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

bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void check_rotation_under_load(const std::string &dir, const Load &load) {
  const std::string log = dir + "/n1.rawlog";
  const int writers = load.processes * load.threads;
  const int total = writers * load.records;
  std::vector<std::string> files;
  {
    Writers running;
    ASSERT_TRUE(running.start(load, log));
    for (int r = 1; r <= load.rotations; ++r) {
      // Rotate while the writers are busy, at even steps of their progress.
      running.wait_for(r * total / (load.rotations + 1));
      Run run = run_auditctl({"-Z", log});
      ASSERT_EQ(run.status, 0) << run.err;
      // Collected at once, as trailmaker removes the rotated log before the next rotation.
      files.push_back(dir + "/collected." + std::to_string(r));
      ASSERT_EQ(std::rename((log + ".1").c_str(), files.back().c_str()), 0);
    }
    ASSERT_TRUE(running.finish()) << "a writer failed";
  }
  files.push_back(log);

  std::set<std::string> texts;
  std::set<unsigned long> serials;
  int events = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    std::string content = read_file(files[f]);
    EXPECT_EQ(content.rfind(kStart, 0), 0u) << files[f];
    EXPECT_EQ(ends_with(content, kEnd), f + 1 < files.size()) << files[f];
    Parsed parsed = parse(files[f]);
    events += parsed.events;
    for (const std::string &t : parsed.texts) EXPECT_TRUE(texts.insert(t).second) << "twice: " << t;
    for (unsigned long s : parsed.serials) EXPECT_TRUE(serials.insert(s).second) << "serial twice: " << s;
  }
  EXPECT_EQ(events, total);
  std::set<std::string> expected;
  for (int w = 0; w < writers; ++w)
    for (int i = 0; i < load.records; ++i) expected.insert(event_text(w, i));
  EXPECT_TRUE(texts == expected) << texts.size() << " distinct texts read back";
}

}  // namespace audit_test
