// Helpers shared by the tests of the toolkit's objects and output: a private directory, files,
// events with a fixed time, and the toolkit opened with a properties text.
#ifndef TESTS_LOGGING_TOOLKIT_FIXTURE_H
#define TESTS_LOGGING_TOOLKIT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmlog.h"
#include "wvx_event.h"

namespace wvxtest {

// A directory of the test's own, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/wvx-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

inline std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> readLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An event as a logging call builds it, with the typed list that follows the text.
inline WvxEvent *makeEvent(int level, const char *catalogue, int set, int key, const char *text, ...) {
  va_list args;
  va_start(args, text);
  WvxEvent *event = WvxVaAllocEvent(level, catalogue, set, key, text, args);
  va_end(args);
  return event;
}

// Opens the toolkit with the given properties text (none for an empty text) and closes it again.
class Toolkit {
 public:
  explicit Toolkit(const std::string &properties = "") {
    if (properties.empty()) {
      open_ = WvxOpenToolkit(nullptr);
    } else {
      writeFile(dir_ / "test.properties", properties);
      open_ = WvxOpenToolkit((dir_ / "test.properties").c_str());
    }
  }
  ~Toolkit() { WvxCloseToolkit(); }
  bool open() const { return open_; }
  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
  bool open_;
};

// Sets TZ for the life of the object.
class TimeZone {
 public:
  explicit TimeZone(const char *tz) {
    const char *old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

}  // namespace wvxtest

#endif
