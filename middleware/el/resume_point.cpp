// The resume file of a raw log's conversion, and the completion of a checkpoint's audit-log block.
#include "resume_point.h"

#include "mw_logging.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSuffix[] = ".resume";
// The header has eleven fields. path and block count the bytes of the audit-log name and of the
// checkpoint block that follow the header line in that order, so the file is exactly header + name
// + block.
const char kHeaderFormat[] = "trailmaker resume 1 events=%llu serial=%lu sec=%lld complete=%d dev=%llu ino=%llu "
                             "alog_at=%lld clog_len=%lld dlog_len=%lld path=%zu block=%zu\n";
// header_problem accepts a file only when the header's newline falls within this many bytes.
// resume_point_write formats the header into a buffer of the same size.
constexpr size_t kHeaderMax = 512;
constexpr size_t kCompareChunk = 65536;
constexpr mode_t kResumeFileMode = 0640;

// Loops over partial writes and retries writes interrupted by a signal. A write of zero bytes
// counts as failure, so the loop cannot spin.
bool write_all(int fd, const char *bytes, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool read_file(const std::string &path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // bad() marks a read error, as opposed to reaching the end. errno is set to EIO so the caller
    // can report it.
    if (in.bad()) {
        errno = EIO;
        return false;
    }
    return true;
}

// The length of the common start of the audit log's bytes from at and block.
long long bytes_in_place(int fd, long long at, const std::string &block, bool *failed)
{
    char buf[kCompareChunk];
    size_t same = 0;
    while (same < block.size()) {
        size_t want = std::min(sizeof buf, block.size() - same);
        // pread leaves the descriptor's offset alone, so the later append through the same
        // descriptor in resume_point_settle is not moved by this comparison.
        ssize_t n = pread(fd, buf, want, static_cast<off_t>(at + static_cast<long long>(same)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *failed = true;
            return 0;
        }
        size_t i = 0;
        while (i < static_cast<size_t>(n) && buf[i] == block[same + i])
            i++;
        same += i;
        // Stops at the first differing byte or at the file's end. Example: with a 100-byte block
        // and only 60 matching bytes left in the file, the first pread returns 60 equal bytes, the
        // next returns 0, and the result is 60.
        if (i < static_cast<size_t>(n) || n == 0)
            break;
    }
    return static_cast<long long>(same);
}

// Reads the header of a resume file's text into *point, and its audit-log name and block. What is wrong with
// the text, or empty when it is a resume file as this program writes them.
std::string header_problem(const std::string &text, resume_point *point)
{
    if (text.empty())
        return "it is empty";
    size_t end = text.find('\n');
    if (end == std::string::npos || end >= kHeaderMax)
        return "it has no header line (cut short, or not a resume file)";
    unsigned long long dev = 0, ino = 0;
    size_t name = 0, block = 0;
    // Fields may be written into *point even when a problem is returned later, so *point is
    // meaningful only when the result is empty.
    if (sscanf(text.substr(0, end + 1).c_str(), kHeaderFormat, &point->events, &point->serial, &point->sec,
               &point->complete, &dev, &ino, &point->alog_at, &point->clog_len, &point->dlog_len, &name,
               &block) != 11)
        return "its first line is not a resume header";
    const size_t rest = text.size() - end - 1;
    // Example: a header line ending at index 99 in a 150-byte text leaves rest 50, which fits name
    // 20 with block 30, or any other pair summing to 50.
    if (name > rest || rest - name != block)
        return "its header records " + std::to_string(name) + " bytes of audit-log name and " +
               std::to_string(block) + " bytes of block, but " + std::to_string(rest) +
               " bytes follow it (cut short, or wrong counts)";
    if (point->events == 0 && block != 0)
        return "it records an audit-log block but no event (wrong counts)";
    // Negative values are refused because they later serve as file positions and lengths.
    if (point->alog_at < 0 || point->clog_len < 0 || point->dlog_len < 0)
        return "it records a negative length (wrong counts)";
    point->alog_dev = static_cast<dev_t>(dev);
    point->alog_ino = static_cast<ino_t>(ino);
    point->alog_path = text.substr(end + 1, name);
    point->block = text.substr(end + 1 + name);
    return std::string();
}

} // namespace

std::string resume_point_file(const char *log) { return std::string(log) + kSuffix; }

int resume_point_read(const char *log, resume_point *point, std::string *problem)
{
    const std::string path = resume_point_file(log);
    std::string text;
    std::string what;
    // A missing resume file is not an error and returns 0. Other read failures and unusable
    // contents return -1.
    if (!read_file(path, &text)) {
        if (errno == ENOENT)
            return 0;
        what = std::string("it cannot be read: ") + strerror(errno);
    } else {
        what = header_problem(text, point);
    }
    if (what.empty())
        return 1;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "The resume file '%s' cannot be used: %s", WVX_STRING, path.c_str(), WVX_STRING,
             what.c_str());
    if (problem != nullptr)
        *problem = what;
    return -1;
}

int resume_point_write(const char *log, const resume_point &point, const char *block, size_t block_len)
{
    const std::string path = resume_point_file(log);
    // The new contents go to a ".new" file that is renamed over the old one, so a reader sees
    // either the whole old file or the whole new one.
    const std::string fresh = path + ".new";
    char header[kHeaderMax];
    int len = snprintf(header, sizeof header, kHeaderFormat, point.events, point.serial, point.sec, point.complete,
                       static_cast<unsigned long long>(point.alog_dev), static_cast<unsigned long long>(point.alog_ino),
                       point.alog_at, point.clog_len, point.dlog_len, point.alog_path.size(), block_len);
    int fd;
    do {
        // O_TRUNC discards any leftover ".new" file, and O_NOFOLLOW makes the open fail when that
        // name is a symbolic link.
        fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kResumeFileMode);
    } while (fd < 0 && errno == EINTR);
    bool ok = fd >= 0 && write_all(fd, header, static_cast<size_t>(len)) &&
              write_all(fd, point.alog_path.data(), point.alog_path.size()) && write_all(fd, block, block_len);
    // close is checked too, because some write errors are reported only when the file is closed.
    if (fd >= 0 && close(fd) != 0)
        ok = false;
    if (ok && rename(fresh.c_str(), path.c_str()) == 0)
        return 0;
    // errno is kept across the trace and unlink, which can change it, so the caller sees the error
    // of the failed step.
    const int err = errno;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to write the resume file '%s': %s", WVX_STRING, path.c_str(), WVX_STRING,
             strerror(err));
    unlink(fresh.c_str());
    errno = err;
    return -1;
}

int resume_point_remove(const char *log)
{
    const std::string path = resume_point_file(log);
    // A file that is already gone counts as removed.
    if (unlink(path.c_str()) == 0 || errno == ENOENT)
        return 0;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to remove '%s': %s", WVX_STRING, path.c_str(), WVX_STRING,
             strerror(errno));
    return -1;
}

int resume_point_finished(const char *log)
{
    resume_point point;
    // Returns 1 only for a readable resume file marked complete with no block left to settle. A
    // missing or unusable file gives 0.
    return resume_point_read(log, &point) == 1 && point.complete && point.block.empty() ? 1 : 0;
}

int resume_point_settle(int alog_fd, const resume_point &point)
{
    if (point.block.empty())
        return 0;
    struct stat st;
    if (fstat(alog_fd, &st) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to read the audit log's status: %s", WVX_STRING, strerror(errno));
        return -1;
    }
    const long long size = st.st_size;
    // Stays 0 when the audit log is another file than the one recorded, or is shorter than
    // alog_at; the whole block is then written again.
    long long in_place = 0;
    bool failed = false;
    // The block went to this audit log: what of it lies where it was appended stays.
    if (st.st_dev == point.alog_dev && st.st_ino == point.alog_ino && point.alog_at <= size)
        in_place = bytes_in_place(alog_fd, point.alog_at, point.block, &failed);
    if (failed) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to read the audit log back: %s", WVX_STRING, strerror(errno));
        return -1;
    }
    const long long block_len = static_cast<long long>(point.block.size());
    // The whole block already lies at alog_at, so nothing is written.
    if (in_place == block_len)
        return 0;
    size_t from = static_cast<size_t>(in_place);
    // When the log ends exactly where the matching bytes end, the rest of the block is appended
    // from in_place.
    if (point.alog_at + in_place != size) {
        // Another run appended after the cut: its lines follow the cut line, which is written again whole.
        size_t line_end = point.block.rfind('\n', from == 0 ? 0 : from - 1);
        // Example: for block "aa\nbbbb\n" with in_place 5 ("aa\nbb"), rfind from index 4 finds the
        // newline at 2. from becomes 3, and "bbbb\n" is written again. With in_place 0, or no
        // newline before the cut, the whole block is written.
        from = line_end == std::string::npos || from == 0 ? 0 : line_end + 1;
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "The audit log grew after a block cut short at %d of %d bytes.", WVX_INT,
                 static_cast<int>(in_place), WVX_INT, static_cast<int>(block_len));
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Completing the audit log with %d bytes of the last checkpoint.", WVX_INT,
             static_cast<int>(block_len - static_cast<long long>(from)));
    // The block goes to the descriptor's current offset.
    if (!write_all(alog_fd, point.block.data() + from, point.block.size() - from)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to complete the audit log: %s", WVX_STRING, strerror(errno));
        return -1;
    }
    return 0;
}
