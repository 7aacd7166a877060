// The log capture of the test fixtures: opens the middleware logs once, then reads each log from where a
// capture began.
#include "mw_log_capture.h"

#include "mw_logging.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace mwtest {

namespace {

long log_size(const LogFiles &files, const char *log)
{
    // The function-local static runs the open exactly once per process, with the LogFiles of the
    // first call; later captures with other files do not reopen. The open happens before the first
    // stat, so files it creates are measured.
    static bool opened = [&files] {
        mw_open_logs(files.component, files.process, files.msg_path, files.trc_path, "INFO", "DEBUG_MAX");
        return true;
    }();
    (void)opened;
    struct stat st;
    return stat(log, &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

std::string tail_of(const char *log, long start)
{
    std::ifstream in(log);
    in.seekg(start);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// start_ is initialized first, so the logs are opened before either size is read.
LogCapture::LogCapture(const LogFiles &files)
    : files_(files), start_(log_size(files, files.msg_path)), trace_start_(log_size(files, files.trc_path))
{
}

std::string LogCapture::text() const { return tail_of(files_.msg_path, start_); }

std::string LogCapture::trace_text() const { return tail_of(files_.trc_path, trace_start_); }

std::vector<std::string> LogCapture::ids() const { return message_ids(text()); }

std::vector<std::string> message_ids(const std::string &log_text)
{
    std::vector<std::string> ids;
    for (size_t at = log_text.find("KWZID"); at != std::string::npos; at = log_text.find("KWZID", at + 1)) {
        size_t end = log_text.find_first_not_of("0123456789", at + 5);
        if (end != std::string::npos && end > at + 5 && strchr("EWI", log_text[end]) != nullptr)
            ids.push_back(log_text.substr(at + 5, end - at - 4));
    }
    return ids;
}

} // namespace mwtest
