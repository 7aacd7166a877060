// The metafile generator: the fixed frame, one line per system field of the retention state, one line per
// user attribute the template does not hide, in the order the file system lists them, all read through one
// descriptor of the document.
// Every value is XML-escaped, so any hold, class or user value reads back as written.
#include "metafile_generator.h"
#include "QDOMetaFileParser.h"
#include "mf_field_helpers.h"
#include "mw_logging.h"
#include "retention_int.h"
#include "retention_int_xattr.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n\n<fields>\n\n";
const char kFooter[] = "\n</fields>\n";
const char kUserPrefix[] = "user._USER_";
constexpr size_t kUserPrefixLen = sizeof kUserPrefix - 1;
constexpr size_t kClassSize = CLASSNAME_BUF_SIZE;
constexpr size_t kMd5Size = MD5SUM_BUF_SIZE;
constexpr size_t kRetainTimeSize = RETAINED_BUF_SIZE;
constexpr size_t kDateSize = 32;

// The text under construction; a piece that does not fit marks the whole text as failed.
class MetafileText {
public:
    MetafileText(char *buf, size_t size) : buf_(buf), size_(size) {}
    void add(const std::string &piece)
    {
        if (overflow_ || length_ + piece.size() >= size_) {
            overflow_ = true;
            return;
        }
        memcpy(buf_ + length_, piece.data(), piece.size());
        length_ += piece.size();
        buf_[length_] = '\0';
    }
    // "<name>escaped value</name>\n"
    void element(const std::string &name, const char *value)
    {
        char *escaped = xmlStringEncode(value);
        add("<" + name + ">" + (escaped != nullptr ? escaped : "") + "</" + name + ">\n");
        free(escaped);
    }
    bool overflow() const { return overflow_; }
    size_t length() const { return length_; }

private:
    char *buf_;
    size_t size_;
    size_t length_ = 0;
    bool overflow_ = false;
};

// t as local date-time, or false when local time cannot represent it.
bool local_datetime(time_t t, char *out)
{
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr)
        return false;
    return strftime(out, kDateSize, "%Y-%m-%dT%H:%M:%S%z", &tm) > 0;
}

// A decimal text attribute as a number; 0 when absent, unreadable or not a number.
int stored_number(int rc, int found, const char *text)
{
    int value = 0;
    if (rc == 0 && found)
        sscanf(text, "%d", &value);
    return value;
}

void add_system_fields(MetafileText &text, const char *path, int fd)
{
    char date[kDateSize];
    time_t exp = 0;
    if (getExpirationTime(fd, &exp) == 0 && exp > 0 && local_datetime(exp, date))
        text.element("_SYSTEM_minimumRetention_", date);

    time_t duration = 0;
    int found = 0;
    if (get_xattr_event_duration(path, fd, &duration, &found) == 0 && found && duration > 0)
        text.element("_SYSTEM_eventDuration_", std::to_string(static_cast<long>(duration)).c_str());

    char service_class[kClassSize] = {};
    if (get_xattr_classname_fd(path, fd, service_class, &found) == 0 && found && service_class[0] != '\0')
        text.element("_SYSTEM_serviceClass_", service_class);

    char md5[kMd5Size] = {};
    if (get_xattr_md5sum_fd(path, fd, md5, &found) == 0 && found && md5[0] != '\0')
        text.element("_SYSTEM_md5Checksum_", md5);

    char retained[kRetainTimeSize + 1] = {};
    struct tm tm = {};
    if (get_xattr_retained_fd(path, fd, retained, &found) == 0 && found && retained[0] != '\0' &&
        strptime(retained, "%Y-%m-%d %H:%M:%S", &tm) != nullptr && local_datetime(timegm(&tm), date))
        text.element("_SYSTEM_retained_", date);

    char number[INGEST_BUF_SIZE] = {};
    int rc = get_xattr_ingest_fd(path, fd, number, &found);
    if (int code = stored_number(rc, found, number))
        text.element("_SYSTEM_ingestError_", std::to_string(code).c_str());
    rc = get_xattr_indexerror_fd(path, fd, number, &found);
    if (int code = stored_number(rc, found, number))
        text.element("_SYSTEM_indexError_", std::to_string(code).c_str());
}

void add_holds(MetafileText &text, const char *path, int fd)
{
    char storage[MAX_HOLDS][HOLD_NAME_BUF_SIZE] = {};
    char *pool[MAX_HOLDS];
    for (int i = 0; i < MAX_HOLDS; i++)
        pool[i] = storage[i];
    int count = 0;
    int found = 0;
    if (get_xattr_hold_pool(path, fd, pool, &count, &found) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5034, "Error retrieving list of current holds for file: %1s.", WVX_STRING, path);
        return;
    }
    std::string joined;
    for (int i = 0; i < count && i < MAX_HOLDS; i++)
        joined.append(joined.empty() ? "" : ",").append(pool[i]);
    if (!joined.empty())
        text.element("_SYSTEM_currentHolds_", joined.c_str());
}

void add_user_field(MetafileText &text, const char *path, int fd, const char *attr, FIELDLIST *fields)
{
    const char *field_name = attr + 5; // without "user."
    if (is_deleted_field(field_name, fields))
        return;
    ssize_t size = fgetxattr(fd, attr, nullptr, 0);
    if (size < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5010, "Error retrieving extended attributes for file: %1s.", WVX_STRING, path);
        return;
    }
    std::unique_ptr<char[]> value(new (std::nothrow) char[size + 1]());
    char *external = nullptr;
    if (value == nullptr || get_external_name(&external, field_name, fields) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5012, "Unable to allocate memory.");
        return;
    }
    ssize_t got = fgetxattr(fd, attr, value.get(), static_cast<size_t>(size));
    if (got >= 0) {
        value[got < size ? got : size] = '\0';
        text.element(std::string("_USER_") + external + "_", value.get());
    }
    free(external);
}

void add_user_fields(MetafileText &text, const char *path, int fd, FIELDLIST *fields)
{
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5029, "Error retrieving extended attribute list for file: %1s.", WVX_STRING, path);
        return;
    }
    std::unique_ptr<char[]> names(new (std::nothrow) char[size + 1]());
    if (names == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 5012, "Unable to allocate memory.");
        return;
    }
    ssize_t got = size > 0 ? flistxattr(fd, names.get(), static_cast<size_t>(size)) : 0;
    if (got < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5029, "Error retrieving extended attribute list for file: %1s.", WVX_STRING, path);
        return;
    }
    for (ssize_t at = 0; at < got; at += static_cast<ssize_t>(strlen(names.get() + at)) + 1) {
        const char *attr = names.get() + at;
        if (strncmp(attr, kUserPrefix, kUserPrefixLen) == 0)
            add_user_field(text, path, fd, attr, fields);
    }
}

} // namespace

int mf_generate_metafile(const char *mount, char *buf, size_t buf_size, struct stat *st, const char *path)
{
    // O_NONBLOCK: a FIFO at the name must not block the open.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int rc = mf_generate_metafile_fd(mount, buf, buf_size, st, path, fd);
    if (fd >= 0)
        close(fd);
    return rc;
}

int mf_generate_metafile_fd(const char *mount, char *buf, size_t buf_size, struct stat *st, const char *path, int fd)
{
    memset(buf, 0, buf_size);
    std::string template_path = std::string(mount) + "/utility/config/metafile.xml";
    struct stat template_st;
    if (stat(template_path.c_str(), &template_st) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5005, "Cannot locate file: %1s.", WVX_STRING, template_path.c_str());
        return -1;
    }
    FIELDLIST *fields = nullptr;
    if (GetFieldsList(template_path.c_str(), &fields) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5031, "Error getting metadata fields list.");
        return -1;
    }
    MetafileText text(buf, buf_size);
    text.add(kHeader);
    if (fd >= 0) {
        add_system_fields(text, path, fd);
        add_holds(text, path, fd);
        add_user_fields(text, path, fd, fields);
    }
    text.add(kFooter);
    ReleaseFieldsList(fields);
    if (text.overflow()) {
        // A metafile cut short would read as complete to a client; none is shown instead.
        MW_MSG(WVX_LEVEL_ERROR, 5012, "Unable to allocate memory.");
        memset(buf, 0, buf_size);
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Contents of metafile: [%s].", WVX_STRING, buf);
    if (st != nullptr) {
        st->st_size = static_cast<off_t>(text.length());
        if (st->st_blksize > 0)
            st->st_blocks = (st->st_size + st->st_blksize - 1) / st->st_blksize;
        else
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "Block size of [%s] is not positive.", WVX_STRING, path);
        st->st_mode |= 0200;
        st->st_mtim.tv_sec = st->st_ctim.tv_sec;
    }
    return 0;
}
