// Times the toolkit's file handler against spdlog's synchronous file sink doing the same job:
// BENCH_THREADS threads each log 200-byte messages into one file, or, with BENCH_DISABLED, a trace
// call on a logger whose level lets no trace through. Both sides hand every record to the system
// before the call returns (spdlog flushes after each record, the toolkit writes each record with
// one write call). The two alternate; the last line printed is their medians "OURS PEER" in seconds.
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

  bench::Medians m = bench::alternate(
      [&] {
        on_threads([&] {
          for (int i = 0; i < kCalls; ++i) {
#ifdef BENCH_DISABLED
            WvxLogDebugMax(app, __FILE__, __func__, __LINE__, "%1$s", WVX_STRING, message.c_str(), WVX_END);
#else
            WvxLogInfo(app, nullptr, 1, 1, "%1$s", WVX_STRING, message.c_str(), WVX_END);
#endif
          }
        });
      },
      [&] {
        on_threads([&] {
          for (int i = 0; i < kCalls; ++i) {
#ifdef BENCH_DISABLED
            peer->trace("{}", message);
#else
            peer->info("{}", message);
#endif
          }
        });
      });
  WvxReleaseObject(app);
  WvxCloseToolkit();
  spdlog::drop_all();

  std::filesystem::remove_all(dir);
  std::printf("%d thread(s), %d calls each\n", kThreads, kCalls);
  bench::print_medians(m);
  return 0;
}
