// The shared-memory ring handler against the ring reader: the record layout, records that wrap
// around the end of the ring, a reader that stalls, and a ring that does not exist.
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "capture_handler.h"
#include "ring_reader.h"
#include "toolkit_fixture.h"

namespace {

using wvxtest::captured;

// Ring size in bytes given to the reader; the 700- and 900-byte records below are sized against
// it.
constexpr int kRingSize = 4096;

class RingHandler : public ::testing::Test {
 protected:
  // Members start in declaration order. The reader opens the ring under the per-process name, and
  // the comma expression registers the capture class before the properties naming test_capture are
  // read. Only then does the toolkit open, and app_ is looked up last.
  RingHandler()
      : name_("wvx-test-ring-" + std::to_string(getpid())),
        reader_(ring_reader_open(name_.c_str(), kRingSize)),
        registered_((wvxtest::registerCaptureClass(), true)),
        toolkit_(
            "sarvik.errorLogger.listenerNames = cap.err\n"
            "cap.err.className = test_capture\n"
            "app.className = wvx_basiclogger\n"
            "app.level = ALL\n"
            "app.listenerNames = ring\n"
            "ring.className = wvx_jbqhandler\n"
            "ring.jbqLoggerName = my_logger\n"
            "ring.IPCID = " +
            name_ + "\n") {}
  // The logger is released and the toolkit closed before the ring reader is closed.
  ~RingHandler() override {
    WvxReleaseObject(app_);
    WvxCloseToolkit();
    ring_reader_close(reader_);
  }

  std::vector<RingRecord> drain() {
    std::vector<RingRecord> records;
    RingRecord r;
    while (ring_reader_next(reader_, &r) == 1) records.push_back(r);
    return records;
  }

  std::string name_;
  RingReader *reader_;
  bool registered_;
  wvxtest::Toolkit toolkit_;
  WvxLogger app_ = WvxGetObject("app", nullptr);
};

TEST_F(RingHandler, RecordsCarryTheEventInTheirLayout) {
  ASSERT_NE(reader_, nullptr);
  // In the record, the configured my_logger and the id my_id come out with '-' for '_', while a_b
  // after the id stays as written. Debug max arrives as level 1000.
  WvxLogDebugMax(app_, "file.c", "function", 212, "#my_id#a_b %1$d", WVX_INT, 5, WVX_END);
  WvxLogDebugMin(app_, nullptr, "fn", 0, "no source", WVX_END);
  WvxLogMsgWithId(app_, "ID1E", 8000, nullptr, 1, 1, "beyond fatal", WVX_END);
  WvxLogText(app_, "no level", WVX_END);
  std::vector<RingRecord> r = drain();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].version, 1u);
  EXPECT_EQ(r[0].loggerName, "my-logger");
  EXPECT_EQ(r[0].level, 1000);
  EXPECT_EQ(r[0].text, "#my-id#a_b 5");
  EXPECT_EQ(r[0].function, "function");
  EXPECT_TRUE(r[0].hasSource);
  EXPECT_EQ(r[0].file, "file.c");
  EXPECT_EQ(r[0].line, 212);
  // The record's time must lie within a minute of the test's own clock.
  EXPECT_LE(std::abs(r[0].timeMillis - CxSystemGetTimestamp()), 60000);
  EXPECT_EQ(r[1].text, "no source");
  EXPECT_EQ(r[1].function, "fn");
  EXPECT_FALSE(r[1].hasSource);
  // Level 8000 passed with a message id arrives as 7000, and text logged without a level arrives
  // as 3000.
  EXPECT_EQ(r[2].level, 7000);
  EXPECT_EQ(r[3].level, 3000);
}

TEST_F(RingHandler, SequenceNumbersAndRecordsThatWrapAround) {
  WvxObject ring = WvxGetObject("ring", nullptr);
  // With traceEnabled each text ends in " seq#=<n>", which the loop below parses and strips.
  WvxSetObjProp(ring, "traceEnabled", "true");
  WvxReleaseObject(ring);
  const std::string filler(700, 'f');
  std::vector<std::string> sent, received;
  long firstSeq = -1;
  // Two records at a time are written and read, so that later records wrap around the ring's end.
  for (int i = 0; i < 12; ++i) {
    WvxLogInfo(app_, nullptr, 1, 1, "%1$d %2$s", WVX_INT, i, WVX_STRING, filler.c_str(), WVX_END);
    sent.push_back(std::to_string(i) + " " + filler);
    // Draining after each odd i reads two records of about 700 bytes each per round, so later
    // writes cross the end of the 4096-byte ring.
    if (i % 2 == 1)
      for (const RingRecord &r : drain()) {
        size_t at = r.text.find(" seq#=<");
        ASSERT_NE(at, std::string::npos);
        long seq = std::stol(r.text.substr(at + 7));
        if (firstSeq < 0) firstSeq = seq;
        // Numbers must rise by one per record from the first one seen, whatever that first value
        // is.
        EXPECT_EQ(seq, firstSeq + static_cast<long>(received.size()));
        received.push_back(r.text.substr(0, at));
      }
  }
  EXPECT_EQ(received, sent);
  // Wrapping must not make the handler report any WVXWH message to the error logger.
  EXPECT_TRUE(std::none_of(captured().begin(), captured().end(),
                           [](const std::string &l) { return l.find("WVXWH") != std::string::npos; }));
}

TEST_F(RingHandler, StalledReaderDropsRecordsAfterWaiting) {
  const std::string filler(900, 'g');
  captured().clear();
  for (int i = 0; i < 4; ++i)
    WvxLogInfo(app_, nullptr, 1, 1, "%1$d %2$s", WVX_INT, i, WVX_STRING, filler.c_str(), WVX_END);
  // Nothing is drained, so four 900-byte records do not fit. After its wait the handler drops the
  // fourth and reports it once, and the three that fit are read afterwards, the last being record
  // 2.
  EXPECT_EQ(captured(), (std::vector<std::string>{"cap.err|WVXWH0094W A message is discarded due to timeout."}));
  std::vector<RingRecord> r = drain();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].text, "2 " + filler);
}

TEST_F(RingHandler, MissingRingIsReportedAndTheEventPassesOn) {
  WvxObject ring = WvxGetObject("ring", nullptr);
  WvxObject other = WvxGetObject("other.cap", "test_capture");
  WvxAddListener(ring, other);
  // No anchor file; a name too long for the anchor's path buffer.
  for (const std::string &name : {std::string("wvx-test-no-such-ring"), std::string(123, 'r')}) {
    captured().clear();
    WvxSetObjProp(ring, "IPCID", name.c_str());
    WvxLogInfo(app_, nullptr, 1, 1, "still passed on", WVX_END);
    // Both a missing anchor and a name too long for its path are reported with code -250, and the
    // event still reaches the other listener added to ring.
    EXPECT_EQ(captured(), (std::vector<std::string>{
                              "cap.err|WVXWH0091E An IPC channel could not be opened. The error code is -250.",
                              "other.cap|still passed on"}));
  }
  WvxReleaseObject(other);
  WvxReleaseObject(ring);
}

TEST_F(RingHandler, RingObjectsAreTheOwnersOnly) {
  // The ring's semaphore and shared memory are found through ftok keys 1 and 2 on the anchor file
  // in /tmp named after the ring. Both must be open to their owner only.
  const std::string anchor = "/tmp/" + name_;
  struct semid_ds sem {};
  struct shmid_ds shm {};
  ASSERT_EQ(semctl(semget(ftok(anchor.c_str(), 1), 0, 0), 0, IPC_STAT, &sem), 0);
  ASSERT_EQ(shmctl(shmget(ftok(anchor.c_str(), 2), 0, 0), IPC_STAT, &shm), 0);
  EXPECT_EQ(sem.sem_perm.mode & 0777, 0600u);
  EXPECT_EQ(shm.shm_perm.mode & 0777, 0600u);
}

}  // namespace
