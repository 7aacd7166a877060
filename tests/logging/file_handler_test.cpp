// The file handler: names and order of the backups, a vanished log directory, truncating opens,
// a full file rolled over at start, and many threads writing whole lines with their own ids.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "capture_handler.h"
#include "toolkit_fixture.h"
#include "wvx_handlers.h"

namespace {

using wvxtest::readFile;
using wvxtest::readLines;
using wvxtest::TempDir;
namespace fs = std::filesystem;

// A logger "app" that writes through the file handler "file" with the given extra properties.
std::string config(const std::string &file, const std::string &extra = "") {
  return "app.className = wvx_pdlogger\n"
         "app.level = ALL\n"
         "app.listenerNames = file\n"
         "file.className = wvx_filehandler\n"
         "file.formatterName = fmt\n"
         "fmt.className = wvx_basicformatter\n"
         "file.fileName = " +
         file + "\n" + extra;
}

// The text of each line after the date field and the component.
std::vector<std::string> texts(const std::string &path) {
  std::vector<std::string> result;
  for (const std::string &line : readLines(path)) result.push_back(line.substr(line.rfind(' ') + 1));
  return result;
}

class FileHandler : public ::testing::Test {
 protected:
  void open(const std::string &extra) {
    toolkit_.emplace(config(dir_ / "logs/trace2.log", extra));
    ASSERT_TRUE(toolkit_->open());
    app_ = WvxGetObject("app", nullptr);
    WvxSetObjProp(app_, "server", "");  // keeps the host name out of the lines
  }
  void log(const std::string &text) { WvxLogInfo(app_, nullptr, 1, 1, text.c_str(), WVX_END); }
  void TearDown() override {
    WvxReleaseObject(app_);
    toolkit_.reset();
  }

  TempDir dir_;
  std::optional<wvxtest::Toolkit> toolkit_;
  WvxLogger app_ = nullptr;
};

TEST_F(FileHandler, BackupsOfATraceNameKeepTheirOrder) {
  open("file.maxFileSize = 100\nfile.maxFiles = 3\n");
  for (int i = 1; i <= 10; ++i) log("record" + std::to_string(i));
  const std::string logs = dir_ / "logs";
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(logs)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"trace2_.log", "trace2_1.log", "trace2_2.log"}));
  // Each line is about 40 bytes, so a file takes three records before it reaches 100 bytes.
  EXPECT_EQ(texts(logs + "/trace2_2.log"), (std::vector<std::string>{"record4", "record5", "record6"}));
  EXPECT_EQ(texts(logs + "/trace2_1.log"), (std::vector<std::string>{"record7", "record8", "record9"}));
  EXPECT_EQ(texts(logs + "/trace2_.log"), (std::vector<std::string>{"record10"}));
}

// A rollover moves the backups that exist, highest first, each to the next number, and leaves gaps and
// names that are no backup alone; a huge maxFiles costs nothing for the backups never made (each of
// the rollovers below took seconds when every number down from maxFiles-2 was tried).
TEST_F(FileHandler, RolloverMovesOnlyTheBackupsThatExist) {
  const fs::path logs = dir_ / "logs";
  fs::create_directories(logs);
  for (const char *name : {"trace2_1.log", "trace2_3.log", "trace2_01.log", "trace2_x.log", "trace2_4.txt"})
    wvxtest::writeFile(logs / name, std::string(name) + "\n");
  open("file.maxFileSize = 100\nfile.maxFiles = 1000000\n");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 9; ++i) log("record" + std::to_string(i));  // three records fill a file
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(texts(logs / "trace2_1.log"), (std::vector<std::string>{"record4", "record5", "record6"}));
  EXPECT_EQ(texts(logs / "trace2_2.log"), (std::vector<std::string>{"record1", "record2", "record3"}));
  // Two rollovers: 3, 1, 0 moved up by one, then 4, 2, 1, 0.
  EXPECT_EQ(readFile(logs / "trace2_3.log"), "trace2_1.log\n");
  EXPECT_EQ(readFile(logs / "trace2_5.log"), "trace2_3.log\n");
  EXPECT_FALSE(fs::exists(logs / "trace2_4.log"));
  for (const char *name : {"trace2_01.log", "trace2_x.log", "trace2_4.txt"})
    EXPECT_EQ(readFile(logs / name), std::string(name) + "\n");
}

TEST_F(FileHandler, VanishedDirectoryIsMadeAgainWithItsMode) {
  mode_t old = umask(077);
  open("file.dirPermission = 0751\nfile.fileName = " + (dir_ / "gone/deeper/x.log") + "\n");
  log("first");
  fs::remove_all(dir_ / "gone");
  log("second");
  umask(old);
  EXPECT_EQ(texts(dir_ / "gone/deeper/x.log"), (std::vector<std::string>{"second"}));
  for (const char *sub : {"gone", "gone/deeper"}) {
    struct stat st;
    ASSERT_EQ(stat((dir_ / sub).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u) << sub;
  }
}

TEST_F(FileHandler, WithoutAppendingEveryOpeningTruncates) {
  fs::create_directories(dir_ / "logs");
  wvxtest::writeFile(dir_ / "logs/trace2_.log", "old line\n");
  open("file.appending = false\n");
  log("one");
  log("two");
  EXPECT_EQ(texts(dir_ / "logs/trace2_.log"), (std::vector<std::string>{"one", "two"}));
  WvxObject file = WvxGetObject("file", nullptr);
  WvxSetObjProp(file, "maxFiles", "1");  // closes the file; the next event opens it again
  log("three");
  EXPECT_EQ(texts(dir_ / "logs/trace2_.log"), (std::vector<std::string>{"three"}));
  WvxReleaseObject(file);
}

TEST_F(FileHandler, FullFileIsRolledOverAtStart) {
  fs::create_directories(dir_ / "logs");
  wvxtest::writeFile(dir_ / "logs/trace2_.log", std::string(120, 'x') + "\n");
  open("file.maxFileSize = 100\n");
  log("fresh");
  EXPECT_EQ(readFile(dir_ / "logs/trace2_1.log"), std::string(120, 'x') + "\n");
  EXPECT_EQ(texts(dir_ / "logs/trace2_.log"), (std::vector<std::string>{"fresh"}));
}

TEST_F(FileHandler, ThreadsWriteWholeLinesUnderTheirOwnIds) {
  constexpr int kThreads = 8, kMessages = 10000;
  open("file.maxFileSize = 100000000\n");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      std::string id = "T" + std::to_string(t) + " KWZID1000I";
      for (int i = 0; i < kMessages; ++i)
        WvxLogMsgWithId(app_, id.c_str(), WVX_LEVEL_INFO, nullptr, 1, 1000, "thread=%1$d i=%2$d", WVX_INT, t, WVX_INT,
                        i, WVX_END);
    });
  }
  for (std::thread &th : threads) th.join();
  std::vector<int> next(kThreads, 0);
  int lines = 0;
  for (const std::string &line : readLines(dir_ / "logs/trace2_.log")) {
    // "DATE TIME ID KWZID1000I  thread=T i=I": the id's thread and the text's thread agree, in order.
    int idThread = -1, textThread = -2, i = -1;
    ASSERT_EQ(sscanf(line.c_str(), "%*s %*s T%d KWZID1000I  thread=%d i=%d", &idThread, &textThread, &i), 3) << line;
    ASSERT_EQ(idThread, textThread) << line;
    ASSERT_EQ(i, next[textThread]++) << line;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kMessages);
}

TEST(FileNames, ActiveFileAndBackupNames) {
  char cwd[CX_MAX_PATH];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  struct {
    const char *fileName;
    std::string active;
    std::string backup;
  } const cases[] = {
      {"/var/log/app/dm_log.txt", "/var/log/app//dm_log.txt", "/var/log/app//dm_log2.txt"},
      {"/var/log/trace2.log", "/var/log//trace2_.log", "/var/log//trace2_2.log"},
      {"trace9", here + "/trace9_", here + "/trace9_2"},
      {"/x.log", here + "//x.log", here + "//x2.log"},
      {"\\logs\\app.log", "/logs//app.log", "/logs//app2.log"},
      // A '.' in a directory name is neither an extension nor the end of the base.
      {"/logs/rel2.5/trace", "/logs/rel2.5//trace", "/logs/rel2.5//trace2"},
  };
  for (const auto &c : cases) {
    WvxFileHandlerVars vars{};
    char *name = wvxFHTrailingBaseDigit(c.fileName);
    ASSERT_TRUE(wvxFHGetFileNameParts(name, &vars, false)) << c.fileName;
    EXPECT_EQ(vars.path, c.active) << c.fileName;
    char *backup = wvxSetFileNameParts(vars.dir, vars.base, 2, vars.ext);
    EXPECT_EQ(backup, c.backup) << c.fileName;
    for (char *s : {name, backup, vars.path, vars.dir, vars.base, vars.ext}) PlkMemoryFree(s);
  }
  WvxFileHandlerVars vars{};
  EXPECT_FALSE(wvxFHGetFileNameParts(std::string(257, 'a').c_str(), &vars, false));
  EXPECT_EQ(vars.path, nullptr);
}

TEST_F(FileHandler, UnusableLimitsAndKeysFallBack) {
  open("");
  WvxObject file = WvxGetObject("file", nullptr);
  auto *vars = static_cast<WvxFileHandlerVars *>(file->vars);
  EXPECT_EQ(vars->maxSize, 1048576);
  EXPECT_EQ(vars->semaphoreKey, 31821);
  struct {
    const char *key;
    const char *value;
    int maxSize;
    int semaphoreKey;
  } const cases[] = {
      {"maxFileSize", "5000", 5000, 31821}, {"maxFileSize", "abc", 1024, 31821},   {"maxFileBytes", "0", 1024, 31821},
      {"maxFileSize", "-7", 1024, 31821},   {"MPFileSemKey", "4242", 1024, 4242},  {"MPFileSemKey", "0", 1024, 31821},
      {"MPFileSemKey", "4242", 1024, 4242}, {"MPFileSemKey", "none", 1024, 31821},
      // A size too large is the largest size, not an unreadable one.
      {"maxFileSize", "5368709120", 2147483647, 31821}, {"maxFileSize", "2147483647", 2147483647, 31821},
      {"maxFileBytes", "99999999999999999999999", 2147483647, 31821}, {"maxFileSize", "+3000000000", 2147483647, 31821},
      {"maxFileSize", "-99999999999999999999999", 1024, 31821}, {"maxFileSize", "x5000000000", 1024, 31821},
  };
  for (const auto &c : cases) {
    WvxSetObjProp(file, c.key, c.value);
    EXPECT_EQ(vars->maxSize, c.maxSize) << c.key << "=" << c.value;
    EXPECT_EQ(vars->semaphoreKey, c.semaphoreKey) << c.key << "=" << c.value;
  }
  WvxReleaseObject(file);
}

TEST(FileHandlerConfiguration, ProblemsAreReportedWithTheirMessages) {
  wvxtest::registerCaptureClass();
  TempDir dir;
  wvxtest::writeFile(dir / "plain", "");
  wvxtest::Toolkit toolkit(
      "sarvik.errorLogger.listenerNames = cap.err\n"
      "cap.err.className = test_capture\n"
      "app.className = wvx_basiclogger\n"
      "app.listenerNames = file\n"
      "file.className = wvx_filehandler\n"
      "file.fileName = " +
      (dir / "app.log") + "\n");
  WvxLogger app = WvxGetObject("app", nullptr);
  WvxObject file = WvxGetObject("file", nullptr);
  const std::string err = "cap.err|";
  struct {
    const char *key;
    std::string value;
    std::vector<std::string> messages;  // after one event
  } const cases[] = {
      {"fileName", "", {err + "WVXBC0030E A value must be specified for the property 'fileName' ."}},
      // A handler left without a file reports the bad descriptor at each event.
      {"fileName",
       std::string(257, 'a'),
       {err + "WVXBC0031E Property 'fileName' must be 256 characters or less.", err + "Bad file descriptor"}},
      {"fileName",
       dir / "plain/x.log",
       {err + "WVXFH0032E Property 'fileName' must be a valid file path for this platform, but value '" +
            (dir / "plain") + "' was given.",
        err + "Not a directory", err + "Bad file descriptor"}},
      {"filePermission",
       "9",
       {err + "WVXMP0074W The value 9 is not a valid file permission mask for file handler file. Please specify a "
              "four-digit octal value (with a leading zero)."}},
      {"fileEncoding",
       "NO-SUCH-SET",
       {err + "WVXFH0036W Could not load codeset NO-SUCH-SET. Logged text will be stored in UTF-8 encoding instead."}},
  };
  for (const auto &c : cases) {
    WvxSetObjProp(file, "fileName", (dir / "app.log").c_str());
    wvxtest::captured().clear();
    WvxSetObjProp(file, c.key, c.value.c_str());
    WvxLogInfo(app, nullptr, 1, 1, "record", WVX_END);
    EXPECT_EQ(wvxtest::captured(), c.messages) << c.key << "=" << c.value;
  }
  // A value the handler refuses leaves it writing where it wrote before.
  EXPECT_EQ(texts(dir / "app.log").size(), 3u);
  WvxReleaseObject(file);
  WvxReleaseObject(app);
}

}  // namespace
