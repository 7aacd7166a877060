// auditctl: its command line, the rotated and new live logs byte for byte, and its fault switches.
#include <unistd.h>

#include "audit_fixture.h"

namespace {

using audit_test::kEnd;
using audit_test::kStart;
using audit_test::read_file;
using audit_test::run_auditctl;

// ScratchDir gives each test its own directory, so n1.rawlog never clashes between tests.
class Auditctl : public audit_test::ScratchDir {
 protected:
  // The file is truncated, so write replaces any earlier content.
  void write(const std::string &name, const std::string &content) { std::ofstream(path(name)) << content; }
};

// One complete record ending in a newline, so the expected logs are plain concatenations of
// markers and records.
constexpr char kRecord[] =
    "type=USER msg=audit(1765700000.007:1): pid=1 uid=0 auid=4294967295 ses=4294967295 msg='m: exe=\"/x\" "
    "hostname=? addr=? terminal=? res=success'\n";

TEST_F(Auditctl, RefusesEveryOtherCommandLineWithUsage) {
  write("n1.rawlog", std::string(kStart) + kRecord);
  const std::string log = path("n1.rawlog");
  // Every command line except exactly "-Z FILE" with a non-empty FILE: nothing at all, the option
  // without a file, other options, the file alone, an extra word, an empty name, and the option
  // glued to the name.
  const std::vector<std::vector<std::string>> lines = {
      {}, {"-Z"}, {"-l"}, {"-D", log}, {log}, {"-Z", log, "extra"}, {"-Z", ""}, {"-Z" + log},
  };
  for (const auto &args : lines) {
    audit_test::Run run = run_auditctl(args);
    std::string shown = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(run.status, 1) << shown;
    EXPECT_EQ(run.err, "usage: auditctl -Z FILE\n") << shown;
  }
  // The refused runs must leave the live log as it was and create no .1 file.
  EXPECT_EQ(read_file(log), std::string(kStart) + kRecord);
  EXPECT_FALSE(std::filesystem::exists(log + ".1"));
}

TEST_F(Auditctl, RotatesIntoDotOneAndStartsANewLiveLog) {
  struct Case {
    const char *name;
    const char *live;      // nullptr: no live log
    const char *previous;  // an earlier rotated log, replaced by the rotation
    std::string fault;
    std::string rotated;
  } cases[] = {
      {"records", "", "old", "", std::string(kStart) + kRecord + kEnd},
      {"only the start marker", "", nullptr, "", std::string(kStart) + kEnd},
      {"no live log yet", nullptr, nullptr, "", std::string(kStart) + kEnd},
      {"end marker left out", "", nullptr, "VEMK_AUDITCTL_FAULT=no-end-marker", std::string(kStart) + kRecord},
  };
  for (const Case &c : cases) {
    const std::string log = path("n1.rawlog");
    std::filesystem::remove(log);
    std::filesystem::remove(log + ".1");
    // The live log is the expected rotation minus the end marker. "records" writes kStart+kRecord
    // and expects kEnd to be appended. When kEnd is absent, find gives npos and substr keeps the
    // whole text. The live field only decides whether the file is written.
    if (c.live != nullptr) write("n1.rawlog", c.rotated.substr(0, c.rotated.find(kEnd)));
    if (c.previous != nullptr) write("n1.rawlog.1", c.previous);
    // The fault switch reaches only this run, through its environment.
    audit_test::Run run = run_auditctl({"-Z", log}, c.fault.empty() ? std::vector<std::string>{} : std::vector{c.fault});
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(read_file(log + ".1"), c.rotated) << c.name;
    // Every case must end with a new live log holding only the start marker, even the case with no
    // live log beforehand.
    EXPECT_EQ(read_file(log), kStart) << c.name;
  }
}

TEST_F(Auditctl, SkipFaultLeavesTheLogAlone) {
  const std::string content = std::string(kStart) + kRecord;
  write("n1.rawlog", content);
  audit_test::Run run = run_auditctl({"-Z", path("n1.rawlog")}, {"VEMK_AUDITCTL_FAULT=skip"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(path("n1.rawlog")), content);
  EXPECT_FALSE(std::filesystem::exists(path("n1.rawlog.1")));
}

TEST_F(Auditctl, ReportsARawLogItCannotRotate) {
  audit_test::Run run = run_auditctl({"-Z", path("missing/n1.rawlog")});
  EXPECT_EQ(run.status, 1);
  // Only the path is required in the message; the exact wording is left free.
  EXPECT_NE(run.err.find("missing/n1.rawlog"), std::string::npos) << run.err;
}

}  // namespace
