// The programs' default logging configuration (config/mw_log.properties): the four objects every
// program takes exist, and a message and a trace come out in the form the programs' logs have.
#include <sys/sem.h>
#include <unistd.h>

#include <regex>

#include "toolkit_fixture.h"

namespace {

using wvxtest::readLines;

TEST(DefaultConfig, ProgramsLogMessagesAndTracesThroughIt) {
  // The test stops at once unless VEMK_SOURCE_DIR names the source tree, since the configuration
  // file is read from its config directory.
  const char *source = getenv("VEMK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(WvxOpenToolkit((std::string(source) + "/config/mw_log.properties").c_str()));
  // With no class given, each object takes the class that the configuration assigns to its name;
  // if any of the four is missing, the assertion below ends the test.
  WvxLogger msgLog = WvxGetObject("KWZID.mw.logger.msg", nullptr);
  WvxLogger trcLog = WvxGetObject("KWZID.mw.logger.trc", nullptr);
  WvxHandler msgFile = WvxGetObject("KWZID.mw.handler.file.msg", nullptr);
  WvxHandler trcFile = WvxGetObject("KWZID.mw.handler.file.trc", nullptr);
  ASSERT_TRUE(msgLog && trcLog && msgFile && trcFile);

  // Keys of this test's own, so that nothing it makes is shared; removed at the end.
  const int keys[] = {0x57590000 | (getpid() & 0xffff), 0x575a0000 | (getpid() & 0xffff)};
  // Each key keeps the low 16 bits of the process id under its own upper half. For example, pid
  // 0x12345 gives 0x57592345 and 0x575A2345.
  WvxSetObjPropInt(msgFile, "MPFileSemKey", keys[0]);
  WvxSetObjPropInt(trcFile, "MPFileSemKey", keys[1]);
  wvxtest::TempDir dir;
  WvxSetObjProp(msgLog, "level", "INFO");
  WvxSetObjProp(trcLog, "level", "DEBUG_MAX");
  WvxSetObjProp(msgFile, "fileName", (dir / "el/logs/loginsert_log.txt").c_str());
  WvxSetObjProp(trcFile, "fileName", (dir / "el/ffdc/loginsert_trace.txt").c_str());

  // ERROR is above the INFO level set on msgLog, so this is the one line the message file is
  // expected to hold.
  WvxLogMsgWithId(msgLog, "EL4711 KWZID7009E", WVX_LEVEL_ERROR, nullptr, 1, 7009, "%1s", WVX_STRING,
                  "Error retrieving logging and tracing levels.", WVX_END);
  WvxSetObjProp(trcLog, "server", "EL auditpost");
  // At DEBUG_MAX, both this trace and the DEBUG_MIN one below pass. The "server" value set just
  // before it appears as the "EL auditpost" field of the line.
  WvxLogDebugMax(trcLog, "mw_levels.cpp", "getAndSetLogLevels", 42, "ENTER", WVX_END);
  WvxLogDebugMin(trcLog, "mw_levels.cpp", "getAndSetLogLevels", 43, "not at this level", WVX_END);
  WvxSetObjProp(trcLog, "level", "DEBUG_MIN");
  // This is filtered after the level moves to DEBUG_MIN, which is why the trace file holds two
  // lines and not three.
  WvxLogDebugMax(trcLog, "mw_levels.cpp", "getAndSetLogLevels", 44, "filtered", WVX_END);
  for (WvxObject o : {msgLog, trcLog, msgFile, trcFile}) WvxReleaseObject(o);
  WvxCloseToolkit();
  // semget with flags 0 only looks up an existing set, and IPC_RMID removes it, so the handlers'
  // semaphores do not outlive the test.
  for (int key : keys) semctl(semget(key, 1, 0), 0, IPC_RMID);

  // The timestamp has milliseconds and a signed hours:minutes offset.
  const std::string date = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)";
  std::vector<std::string> messages = readLines(dir / "el/logs/loginsert_log.txt");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      messages[0], std::regex(date + R"( EL4711 KWZID7009E \S+ Error retrieving logging and tracing levels\.)")))
      << messages[0];
  std::vector<std::string> traces = readLines(dir / "el/ffdc/loginsert_trace.txt");
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      traces[0],
      std::regex("\x1e\\[" + date +
                 R"(\] -  MAX  - EL auditpost - p\d+:t\d+ - mw_levels\.cpp:getAndSetLogLevels\(42\) -  - ENTER)")))
      << traces[0];
  // Only the line number and text of the second trace are checked.
  EXPECT_NE(traces[1].find("(43) -  - not at this level"), std::string::npos) << traces[1];
}

}  // namespace
