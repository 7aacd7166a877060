// The text of an audit event and the path of the raw log it goes to.
#include "mw_paths.h"
#include "qdo_log_event.h"

#include <cstdio>

namespace {

const char *or_null(const char *value) { return value != nullptr ? value : "null"; }

// True when the audit system would write value as hex: it holds a blank, a quote, a backslash or a byte
// outside the printable range 0x21-0x7E.
bool needs_hex(const char *value)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p != '\0'; p++) {
        if (*p < 0x21 || *p > 0x7E || *p == '"' || *p == '\'' || *p == '\\')
            return true;
    }
    return false;
}

// A text of at most AUDIT_EVENT_TEXT_SIZE - 1 characters in a caller's buffer; what does not fit is cut.
class CutText {
public:
    explicit CutText(char *buf) : buf_(buf) { buf_[0] = '\0'; }

    void add(const char *format, const char *value)
    {
        if (len_ >= kLimit)
            return;
        int n = snprintf(buf_ + len_, AUDIT_EVENT_TEXT_SIZE - len_, format, value);
        if (n > 0)
            len_ = len_ + static_cast<size_t>(n) < kLimit ? len_ + static_cast<size_t>(n) : kLimit;
    }

    // Adds the upper-case hex digits of value's bytes.
    void add_hex(const char *value)
    {
        static const char digits[] = "0123456789ABCDEF";
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p != '\0'; p++) {
            put(digits[*p >> 4]);
            put(digits[*p & 0x0F]);
        }
    }

private:
    static constexpr size_t kLimit = AUDIT_EVENT_TEXT_SIZE - 1;

    void put(char c)
    {
        if (len_ < kLimit) {
            buf_[len_++] = c;
            buf_[len_] = '\0';
        }
    }

    char *buf_;
    size_t len_ = 0;
};

} // namespace

void build_audit_event_message(const qdo_log_event *event, char *audit_event_message)
{
    CutText text(audit_event_message);
    text.add("type=%s", or_null(event->type));
    text.add(" component=%s", or_null(event->component));
    text.add(" colmnt=%s", or_null(event->colmnt));
    text.add(" nodeid=%s", or_null(event->nodeId));
    if (event->path != nullptr) {
        if (needs_hex(event->path)) {
            text.add(" path=%s", "");
            text.add_hex(event->path);
        } else {
            text.add(" path=%s", event->path);
        }
    }
    if (event->uid != nullptr)
        text.add(" uid=%s", event->uid);
    if (event->gid != nullptr)
        text.add(" gid=%s", event->gid);
    if (event->rc != nullptr)
        text.add(" rc=%s", event->rc);
    if (event->list != nullptr)
        text.add(" %s", event->list);
}

void build_collection_raw_log(const char *colmnt, const char *nodeId, char *collection_raw_log)
{
    snprintf(collection_raw_log, AUDIT_EVENT_TEXT_SIZE, "%s%s%s/%s.%s", "/", or_null(colmnt),
             MW_COLLECTION_RAW_LOG_DIR, or_null(nodeId), "rawlog");
}
