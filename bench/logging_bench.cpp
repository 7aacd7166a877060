// Times the toolkit's file handler against spdlog's synchronous file sink doing the same job:
// BENCH_THREADS threads each log 200-byte messages into one file, or, with BENCH_DISABLED, a trace
// call on a logger whose level lets no trace through. Both sides hand every record to the system
// before the call returns (spdlog flushes after each record, the toolkit writes each record with
// one write call).
//
// The file handler must make more system calls per record than spdlog's one write: it stats the
// path (has the file vanished?), reads the size before the write (is it full?) and again after it.
// So it is also timed against its floor: a bare loop making exactly those calls (stat of the path,
// fstat, one write, fstat) for the same records, under one mutex as the handler's calls are under
// the toolkit's lock; "ratio floor" is ours against it.
//
// The ways alternate; the last line printed is the medians "OURS PEER" in seconds.
#include <fcntl.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_alternate.h"
#include "cmlog.h"

namespace {

#ifdef BENCH_DISABLED
constexpr int kThreads = 1;
constexpr int kCalls = 20000000;
#else
constexpr int kThreads = BENCH_THREADS;
constexpr int kCalls = 100000 / BENCH_THREADS;
#endif

// Runs work on kThreads threads at once and waits for them all.
void on_threads(const std::function<void()> &work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work);
  for (std::thread &th : threads) th.join();
}

#ifndef BENCH_DISABLED
// The last line of a file, its newline included: one record as the handler wrote it.
std::string last_record(const std::string &path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last + "\n";
}

// The system calls the file handler makes for each record, and nothing else.
class Floor {
 public:
  Floor(const std::string &path, const std::string &record)
      : path_(path), record_(record), fd_(open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  ~Floor() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  void write_record() {
    std::lock_guard<std::mutex> hold(mutex_);
    struct stat st;
    if (stat(path_.c_str(), &st) != 0 || fstat(fd_, &st) != 0 ||
        write(fd_, record_.data(), record_.size()) != static_cast<ssize_t>(record_.size()) || fstat(fd_, &st) != 0)
      abort();
  }

 private:
  const std::string path_;
  const std::string record_;
  const int fd_;
  std::mutex mutex_;
};
#endif

}  // namespace

int main() {
  char tmpl[] = "/tmp/wvx-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string message(200, 'm');

  std::ofstream(dir + "/bench.properties") << "app.className = wvx_basiclogger\n"
                                              "app.level = INFO\n"
                                              "app.listenerNames = file\n"
                                              "file.className = wvx_filehandler\n"
                                              "file.maxFileSize = 2000000000\n"
                                              "file.fileName = "
                                           << dir << "/ours.log\n";
  if (!WvxOpenToolkit((dir + "/bench.properties").c_str())) return 1;
  WvxLogger app = WvxGetObject("app", nullptr);
  auto peer = spdlog::basic_logger_mt("peer", dir + "/peer.log");
  peer->set_level(spdlog::level::info);
  peer->flush_on(spdlog::level::info);

  auto ours = [&] {
    on_threads([&] {
      for (int i = 0; i < kCalls; ++i) {
#ifdef BENCH_DISABLED
        WvxLogDebugMax(app, __FILE__, __func__, __LINE__, "%1$s", WVX_STRING, message.c_str(), WVX_END);
#else
        WvxLogInfo(app, nullptr, 1, 1, "%1$s", WVX_STRING, message.c_str(), WVX_END);
#endif
      }
    });
  };
  auto theirs = [&] {
    on_threads([&] {
      for (int i = 0; i < kCalls; ++i) {
#ifdef BENCH_DISABLED
        peer->trace("{}", message);
#else
        peer->info("{}", message);
#endif
      }
    });
  };

  std::vector<double> m;
#ifdef BENCH_DISABLED
  m = bench::alternate_all({bench::timed(ours), bench::timed(theirs)});
#else
  WvxLogInfo(app, nullptr, 1, 1, "%1$s", WVX_STRING, message.c_str(), WVX_END);
  Floor floor(dir + "/floor.log", last_record(dir + "/ours.log"));
  if (!floor.ok()) return 1;
  m = bench::alternate_all({bench::timed(ours), bench::timed(theirs), bench::timed([&] {
                              on_threads([&] {
                                for (int i = 0; i < kCalls; ++i) floor.write_record();
                              });
                            })});
#endif
  WvxReleaseObject(app);
  WvxCloseToolkit();
  spdlog::drop_all();
  std::filesystem::remove_all(dir);
  if (m.empty()) return 1;

  std::printf("%d thread(s), %d calls each\n", kThreads, kCalls);
  if (m.size() > 2) bench::print_ratio("floor", m[0], m[2]);
  bench::print_medians({m[0], m[1]});
  return 0;
}
