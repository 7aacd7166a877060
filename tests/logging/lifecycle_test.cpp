// Opening, closing and opening again; the first configuration stays until the toolkit closes; a
// properties file that cannot be read; every public call with a NULL handle, before opening and
// after closing.
#include <functional>

#include "capture_handler.h"
#include "toolkit_fixture.h"

namespace {

using wvxtest::TempDir;
using wvxtest::writeFile;

// Opening with no file creates only the error logger and the default console, and the console is
// the error logger's first listener.
TEST(Lifecycle, OpenWithoutFileHasOnlyTheToolkitsOwnObjects) {
  ASSERT_TRUE(WvxOpenToolkit(nullptr));
  WvxObject errorLogger = WvxGetObject("sarvik.errorLogger", nullptr);
  WvxObject console = WvxGetObject("sarvik.defaultConsole", nullptr);
  EXPECT_NE(errorLogger, nullptr);
  EXPECT_NE(console, nullptr);
  WvxIterator first = WvxGetListeners(errorLogger);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->elem, console);
  // The warning for a name with no class goes out through the default console to standard output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(WvxGetObject("KWZID.mw.logger.msg", nullptr), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  const std::string expected =
      " WVXBC0063W A class must be specified before object 'KWZID.mw.logger.msg' can be created.\n";
  // Only the end of the output is compared, because the console puts more on the line ahead of the
  // message.
  EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
  WvxReleaseObject(console);
  WvxReleaseObject(errorLogger);
  WvxCloseToolkit();
}

TEST(Lifecycle, SecondOpenKeepsTheFirstConfigurationUntilClosed) {
  TempDir dir;
  writeFile(dir / "one", "a.className = wvx_basiclogger\n");
  writeFile(dir / "two", "b.className = wvx_basiclogger\n");
  ASSERT_TRUE(WvxOpenToolkit((dir / "one").c_str()));
  // The second opening returns true, but "b" is not defined afterwards, so its file is ignored
  // while the toolkit is open.
  ASSERT_TRUE(WvxOpenToolkit((dir / "two").c_str()));
  // Swallows the console's warning about "b".
  testing::internal::CaptureStdout();
  WvxObject a = WvxGetObject("a", nullptr);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(WvxGetObject("b", nullptr), nullptr);
  testing::internal::GetCapturedStdout();
  WvxReleaseObject(a);
  WvxCloseToolkit();
  EXPECT_EQ(WvxGetObject("a", nullptr), nullptr);  // nothing exists while closed
  // After closing, the second file takes effect.
  ASSERT_TRUE(WvxOpenToolkit((dir / "two").c_str()));
  WvxObject b = WvxGetObject("b", nullptr);
  EXPECT_NE(b, nullptr);
  WvxReleaseObject(b);
  WvxCloseToolkit();
}

TEST(Lifecycle, UnreadableFileFailsTheOpeningWithMessage51) {
  TempDir dir;
  const std::string missing = dir / "missing.properties";
  testing::internal::CaptureStderr();
  // The failed opening leaves the toolkit closed: no error logger exists, and a later opening with
  // a readable file works.
  EXPECT_FALSE(WvxOpenToolkit(missing.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WVX0051E The log manager could not read the properties file " + missing + ".\n");
  EXPECT_EQ(WvxGetObject("sarvik.errorLogger", nullptr), nullptr);
  writeFile(dir / "good", "a.className = wvx_basiclogger\n");
  EXPECT_TRUE(WvxOpenToolkit((dir / "good").c_str()));
  WvxCloseToolkit();
}

TEST(Lifecycle, ErrorLoggerKeepsConfiguredListenersAndGetsTheConsole) {
  // Registered before the toolkit opens, so "cap.one" can be built from the configuration.
  wvxtest::registerCaptureClass();
  wvxtest::Toolkit toolkit("sarvik.errorLogger.listenerNames = cap.one\ncap.one.className = test_capture\n");
  WvxObject errorLogger = WvxGetObject("sarvik.errorLogger", nullptr);
  std::vector<std::string> names;
  for (WvxIterator it = WvxGetListeners(errorLogger); it != nullptr; it = it->next)
    names.push_back(static_cast<WvxObject>(it->elem)->name);
  // The configured listener comes first, and the console is added after it.
  EXPECT_EQ(names, (std::vector<std::string>{"cap.one", "sarvik.defaultConsole"}));
  WvxReleaseObject(errorLogger);
}

// Every public call that takes a handle, with NULL.
void callEverythingWithNull() {
  // Starts as true, so EXPECT_FALSE(found) below proves that the NULL call cleared it.
  bool found = true;
  EXPECT_EQ(WvxLogFatal(nullptr, nullptr, 1, 1, "x", WVX_END), 0);
  EXPECT_EQ(WvxLogError(nullptr, nullptr, 1, 1, "x", WVX_END), 0);
  EXPECT_EQ(WvxLogWarn(nullptr, nullptr, 1, 1, "x", WVX_END), 0);
  EXPECT_EQ(WvxLogInfo(nullptr, nullptr, 1, 1, "x", WVX_END), 0);
  EXPECT_EQ(WvxLogMsg(nullptr, nullptr, 1, 1, "x", WVX_END), 0);
  EXPECT_EQ(WvxLogMsgWithId(nullptr, "ID1E", WVX_LEVEL_ERROR, nullptr, 1, 1, "x", WVX_END), 0);
  EXPECT_EQ(WvxLogDebugMin(nullptr, "f.c", "f", 1, "x", WVX_END), 0);
  EXPECT_EQ(WvxLogDebugMid(nullptr, "f.c", "f", 1, "x", WVX_END), 0);
  EXPECT_EQ(WvxLogDebugMax(nullptr, "f.c", "f", 1, "x", WVX_END), 0);
  EXPECT_EQ(WvxLogText(nullptr, "x", WVX_END), 0);
  EXPECT_FALSE(WvxIsLoggable(nullptr, WVX_LEVEL_NONE));
  EXPECT_EQ(WvxLoggerGetFLog(nullptr), nullptr);
  WvxSetObjProp(nullptr, "level", "INFO");
  WvxSetObjPropInt(nullptr, "maxFiles", 3);
  EXPECT_EQ(WvxGetObjProp(nullptr, "level", &found), nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(WvxGetObjPropInt(nullptr, "maxFiles", &found), 0);
  EXPECT_EQ(WvxAcquireObject(nullptr), nullptr);
  WvxReleaseObject(nullptr);
  EXPECT_EQ(WvxGetObjectName(nullptr), nullptr);
  EXPECT_EQ(WvxGetObjectDesc(nullptr), nullptr);
  WvxSetObjectEnabled(nullptr, true);
  EXPECT_FALSE(WvxIsObjectEnabled(nullptr));
  EXPECT_FALSE(WvxAddListener(nullptr, nullptr));
  EXPECT_FALSE(WvxRemListener(nullptr, nullptr));
  EXPECT_EQ(WvxGetListeners(nullptr), nullptr);
  EXPECT_FALSE(WvxIsLoggableByFilter(nullptr, nullptr));
  EXPECT_EQ(WvxHandlerDoFmt(nullptr, nullptr), nullptr);
  EXPECT_EQ(WvxHandlerGetFmtHeader(nullptr), nullptr);
  EXPECT_EQ(WvxHandlerGetFormatter(nullptr), nullptr);
  WvxHandlerSetFormatter(nullptr, nullptr);
  // Even creating with no name and no class returns NULL rather than failing.
  EXPECT_EQ(WvxGetObject(nullptr, nullptr), nullptr);
}

// Each state must give the same NULL, false or 0 answers.
TEST(Lifecycle, NullHandlesBeforeOpenWhileOpenAndAfterClose) {
  callEverythingWithNull();
  // No classes exist before the toolkit opens, so even a built-in class name creates nothing.
  EXPECT_EQ(WvxGetObject("a", "wvx_basiclogger"), nullptr);  // no class exists before opening
  ASSERT_TRUE(WvxOpenToolkit(nullptr));
  callEverythingWithNull();
  WvxCloseToolkit();
  callEverythingWithNull();
  WvxCloseToolkit();  // closing twice is harmless
}

}  // namespace
