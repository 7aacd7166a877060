// What a test's own process logs through the middleware loggers: the messages and traces written since a
// capture began, and the message numbers among them. The rm and wm test fixtures build their Messages on it.
//
// The logs are opened once per process, on the first capture, at INFO and DEBUG_MAX; a capture only records
// where the two files ended when it began. Not thread-safe: captures are made and read by the test's thread.
#pragma once

#include <string>
#include <vector>

namespace mwtest {

// The log files and names one test program logs under.
struct LogFiles {
    const char *component; // "RM", "WM"
    const char *process;
    const char *msg_path;
    const char *trc_path;
};

class LogCapture {
public:
    explicit LogCapture(const LogFiles &files);
    // Message numbers with their severity letter ("2607E"), in order.
    std::vector<std::string> ids() const;
    // The new text of the message log, and of the trace log.
    std::string text() const;
    std::string trace_text() const;

private:
    LogFiles files_;
    long start_;
    long trace_start_;
};

// The message numbers with their severity letter ("2607E") in a log text, in order.
std::vector<std::string> message_ids(const std::string &log_text);

} // namespace mwtest
