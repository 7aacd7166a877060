// Reads one XML element through the sibling tool xq_value.
//
// The daemons read the same few settings (intervals, a collection's levels, whether it is enabled) at
// every pass of their loops, and every read is a process. The tool's answer depends only on the element
// asked for and the bytes of the file, so the process remembers each answer under the file's digest: the
// file is still read at every call, and a read of a file that changed, or that cannot be digested, runs
// the tool as before.
#include "mw_xml_helper.h"

#include "mw_externalcmd_helper.h"
#include "mw_md5.h"
#include "mw_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

namespace {

// Only settings files are worth remembering; a larger file is read by the tool alone.
constexpr off_t kMemoFileLimit = 1024 * 1024;
// Answers kept at most; the memo starts afresh when it is full.
constexpr size_t kMemoEntries = 64;

struct Answer {
    int rc;
    std::string field; // all field_len bytes the call filled
};

std::mutex memo_mutex;

// Guarded by memo_mutex. Never destroyed: a thread may still ask while the process exits.
std::map<std::string, Answer> &memo()
{
    static auto *answers = new std::map<std::string, Answer>;
    return *answers;
}

// The digest of a plain file's bytes; false for anything else (a FIFO is never waited on).
bool file_digest(const char *path, std::string *digest)
{
    int fd;
    do {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st;
    uint32_t words[4];
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMemoFileLimit &&
              md5_digest_fd(fd, words) == 0;
    close(fd);
    if (ok)
        digest->assign(reinterpret_cast<const char *>(words), sizeof words);
    return ok;
}

// The memo's key: the element, the file's name and digest, and the answer's size.
bool memo_key(const char *field_path, const char *xml_filename, int field_len, std::string *key)
{
    try {
        std::string digest;
        if (!file_digest(xml_filename, &digest))
            return false;
        *key = std::string(field_path) + '\0' + xml_filename + '\0' + std::to_string(field_len) + '\0' + digest;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool recall(const std::string &key, char *field, int field_len, int *rc)
{
    std::lock_guard<std::mutex> hold(memo_mutex);
    try {
        auto found = memo().find(key);
        if (found == memo().end() || found->second.field.size() != static_cast<size_t>(field_len))
            return false;
        memcpy(field, found->second.field.data(), found->second.field.size());
        *rc = found->second.rc;
        return true;
    } catch (const std::bad_alloc &) {
        return false; // the memo itself could not be made
    }
}

void keep(const std::string &key, const char *field, int field_len, int rc)
{
    std::lock_guard<std::mutex> hold(memo_mutex);
    try {
        if (memo().size() >= kMemoEntries)
            memo().clear();
        memo()[key] = Answer{rc, std::string(field, static_cast<size_t>(field_len))};
    } catch (const std::bad_alloc &) {
        // Not remembered: the next call runs the tool.
    }
}

int run_tool(const char *field_path, const char *xml_filename, char *field, int field_len)
{
    // The tool takes its arguments as given; argv is not written to by posix_spawn.
    char *const argv[] = {const_cast<char *>(MW_XQ_VALUE_TOOL), const_cast<char *>(field_path),
                          const_cast<char *>(xml_filename), nullptr};
    return mw_run_pipe_cmd(argv, field, field_len) == 0 ? 0 : -1;
}

} // namespace

int get_xml_field(const char *field_path, const char *xml_filename, char *field, int field_len)
{
    if (field_path == nullptr || xml_filename == nullptr)
        return -1;
    std::string key;
    int rc = -1;
    if (field == nullptr || field_len <= 0 || !memo_key(field_path, xml_filename, field_len, &key))
        return run_tool(field_path, xml_filename, field, field_len);
    if (recall(key, field, field_len, &rc))
        return rc;
    rc = run_tool(field_path, xml_filename, field, field_len);
    // Kept only when the file did not change while the tool read it.
    std::string after;
    if (memo_key(field_path, xml_filename, field_len, &after) && after == key)
        keep(key, field, field_len, rc);
    return rc;
}
