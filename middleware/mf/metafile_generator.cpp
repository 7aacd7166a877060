// The metafile generator: the fixed frame, one line per system field of the retention state, one line per
// user attribute the template does not hide, in the order the file system lists them, all read through one
// descriptor of the document.
// Every value is XML-escaped, so any hold, class or user value reads back as written.
//
// Each call into the file system is a round trip to the collection's file system, so the generator makes
// as few as the text allows: one listing of the document's attribute names, then a read of only those
// attributes that the listing shows (each in one call where its value fits a small buffer), and the
// expiration time. When the listing fails, every system attribute is read as if it were there.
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
#include <string_view>

namespace {

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n\n<fields>\n\n";
const char kFooter[] = "\n</fields>\n";
const char kUserPrefix[] = "user._USER_";
constexpr size_t kUserPrefixLen = sizeof kUserPrefix - 1;
constexpr size_t kClassSize = CLASSNAME_BUF_SIZE;
constexpr size_t kMd5Size = MD5SUM_BUF_SIZE;
constexpr size_t kRetainTimeSize = RETAINED_BUF_SIZE;
constexpr size_t kDateSize = 32;
// Attribute lists and user values of this size or less are read in one call; longer ones are sized first.
constexpr size_t kSmallAttrSize = 4096;

// The text under construction; a piece that does not fit marks the whole text as failed.
class MetafileText {
public:
    MetafileText(char *buf, size_t size) : buf_(buf), size_(size) {}
    void add(std::string_view piece)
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
    void element(std::string_view name, const char *value)
    {
        add("<");
        add(name);
        add(">");
        if (strpbrk(value, "&<>") == nullptr) {
            add(value);
        } else {
            char *escaped = xmlStringEncode(value);
            add(escaped != nullptr ? escaped : "");
            free(escaped);
        }
        add("</");
        add(name);
        add(">\n");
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

// The names of the document's attributes, as the file system lists them: NUL-terminated names one after
// another. A failed listing (errno kept) lists nothing and says so.
class AttributeNames {
public:
    explicit AttributeNames(int fd)
    {
        ssize_t got = flistxattr(fd, small_, sizeof small_);
        if (got >= 0 || errno != ERANGE) {
            set(small_, got);
            return;
        }
        // Longer than the small buffer: sized first, then read (it may have grown meanwhile: ERANGE again).
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) {
            set(nullptr, -1);
            return;
        }
        large_.reset(new (std::nothrow) char[size + 1]());
        if (large_ == nullptr) {
            errno = ENOMEM;
            set(nullptr, -1);
            return;
        }
        set(large_.get(), size > 0 ? flistxattr(fd, large_.get(), static_cast<size_t>(size)) : 0);
    }
    AttributeNames(const AttributeNames &) = delete;
    AttributeNames &operator=(const AttributeNames &) = delete;

    bool listed() const { return length_ >= 0; }
    int error() const { return error_; }
    // Whether the attribute may be there: listed, or not known because the listing failed.
    bool may_have(const char *name) const
    {
        if (!listed())
            return true;
        for (const char *at = names_; at < names_ + length_; at += strlen(at) + 1)
            if (strcmp(at, name) == 0)
                return true;
        return false;
    }
    const char *begin() const { return names_; }
    const char *end() const { return names_ + (length_ > 0 ? length_ : 0); }

private:
    void set(const char *names, ssize_t length)
    {
        error_ = length < 0 ? errno : 0;
        names_ = names;
        length_ = length;
    }
    char small_[kSmallAttrSize];
    std::unique_ptr<char[]> large_;
    const char *names_ = nullptr;
    ssize_t length_ = -1;
    int error_ = 0;
};

void add_system_fields(MetafileText &text, const char *path, int fd, const mf_expiration &expiration,
                       const AttributeNames &names)
{
    char date[kDateSize];
    if (expiration.rc == 0 && expiration.time > 0 && local_datetime(expiration.time, date))
        text.element("_SYSTEM_minimumRetention_", date);

    time_t duration = 0;
    int found = 0;
    if (names.may_have(XATTR_RM_EVENT_DURATION) && get_xattr_event_duration(path, fd, &duration, &found) == 0 &&
        found && duration > 0)
        text.element("_SYSTEM_eventDuration_", std::to_string(static_cast<long>(duration)).c_str());

    char service_class[kClassSize] = {};
    if (names.may_have(XATTR_RM_MNGCLASS) && get_xattr_classname_fd(path, fd, service_class, &found) == 0 && found &&
        service_class[0] != '\0')
        text.element("_SYSTEM_serviceClass_", service_class);

    char md5[kMd5Size] = {};
    if (names.may_have(XATTR_RM_MD5SUM) && get_xattr_md5sum_fd(path, fd, md5, &found) == 0 && found && md5[0] != '\0')
        text.element("_SYSTEM_md5Checksum_", md5);

    char retained[kRetainTimeSize + 1] = {};
    struct tm tm = {};
    if (names.may_have(XATTR_RM_RETAINED) && get_xattr_retained_fd(path, fd, retained, &found) == 0 && found &&
        retained[0] != '\0' && strptime(retained, "%Y-%m-%d %H:%M:%S", &tm) != nullptr &&
        local_datetime(timegm(&tm), date))
        text.element("_SYSTEM_retained_", date);

    char number[INGEST_BUF_SIZE] = {};
    if (names.may_have(XATTR_RM_INGESTERROR)) {
        int rc = get_xattr_ingest_fd(path, fd, number, &found);
        if (int code = stored_number(rc, found, number))
            text.element("_SYSTEM_ingestError_", std::to_string(code).c_str());
    }
    if (names.may_have(XATTR_IN_ERROR)) {
        int rc = get_xattr_indexerror_fd(path, fd, number, &found);
        if (int code = stored_number(rc, found, number))
            text.element("_SYSTEM_indexError_", std::to_string(code).c_str());
    }
}

void add_holds(MetafileText &text, const char *path, int fd, const AttributeNames &names)
{
    if (!names.may_have(XATTR_RM_HOLDPOOL))
        return;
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

// The value of the user attribute attr, up to its first NUL, in one call when it fits value_buf (of
// kSmallAttrSize bytes); false after message 5010 or 5012, or when a sized value can no longer be read.
bool read_user_value(int fd, const char *path, const char *attr, char *value_buf, std::unique_ptr<char[]> *large,
                     const char **value)
{
    ssize_t got = fgetxattr(fd, attr, value_buf, kSmallAttrSize - 1);
    if (got >= 0) {
        value_buf[got] = '\0';
        *value = value_buf;
        return true;
    }
    ssize_t size = errno == ERANGE ? fgetxattr(fd, attr, nullptr, 0) : -1;
    if (size < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5010, "Error retrieving extended attributes for file: %1s.", WVX_STRING, path);
        return false;
    }
    large->reset(new (std::nothrow) char[size + 1]());
    if (*large == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 5012, "Unable to allocate memory.");
        return false;
    }
    got = fgetxattr(fd, attr, large->get(), static_cast<size_t>(size));
    if (got < 0)
        return false;
    (*large)[got < size ? got : size] = '\0';
    *value = large->get();
    return true;
}

void add_user_field(MetafileText &text, const char *path, int fd, const char *attr, FIELDLIST *fields)
{
    const char *field_name = attr + 5; // without "user."
    if (is_deleted_field(field_name, fields))
        return;
    char value_buf[kSmallAttrSize];
    std::unique_ptr<char[]> large;
    const char *value = nullptr;
    if (!read_user_value(fd, path, attr, value_buf, &large, &value))
        return;
    char *external = nullptr;
    if (get_external_name(&external, field_name, fields) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5012, "Unable to allocate memory.");
        return;
    }
    text.element(std::string("_USER_") + external + "_", value);
    free(external);
}

void add_user_fields(MetafileText &text, const char *path, int fd, FIELDLIST *fields, const AttributeNames &names)
{
    if (!names.listed()) {
        if (names.error() == ENOMEM)
            MW_MSG(WVX_LEVEL_ERROR, 5012, "Unable to allocate memory.");
        else
            MW_MSG(WVX_LEVEL_ERROR, 5029, "Error retrieving extended attribute list for file: %1s.", WVX_STRING, path);
        return;
    }
    for (const char *attr = names.begin(); attr < names.end(); attr += strlen(attr) + 1)
        if (strncmp(attr, kUserPrefix, kUserPrefixLen) == 0)
            add_user_field(text, path, fd, attr, fields);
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
    mf_expiration expiration = {-1, 0};
    if (fd >= 0)
        expiration.rc = getExpirationTime(fd, &expiration.time);
    return mf_generate_metafile_with(mount, buf, buf_size, st, path, fd, expiration);
}

int mf_generate_metafile_with(const char *mount, char *buf, size_t buf_size, struct stat *st, const char *path, int fd,
                              const mf_expiration &expiration)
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
        AttributeNames names(fd);
        add_system_fields(text, path, fd, expiration, names);
        add_holds(text, path, fd, names);
        add_user_fields(text, path, fd, fields, names);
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
    if (st != nullptr)
        mf_adjust_stat(st, text.length(), path);
    return 0;
}

void mf_adjust_stat(struct stat *st, size_t length, const char *path)
{
    st->st_size = static_cast<off_t>(length);
    if (st->st_blksize > 0)
        st->st_blocks = (st->st_size + st->st_blksize - 1) / st->st_blksize;
    else
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Block size of [%s] is not positive.", WVX_STRING, path);
    st->st_mode |= 0200;
    st->st_mtim.tv_sec = st->st_ctim.tv_sec;
}
