// The text of an audit event and the path of the raw log it goes to.
#include "mw_paths.h"
#include "qdo_log_event.h"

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

// Appends the upper-case hex digits of value's bytes.
void append_hex(std::string &text, const char *value)
{
    static const char digits[] = "0123456789ABCDEF";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p != '\0'; p++) {
        text += digits[*p >> 4];
        text += digits[*p & 0x0F];
    }
}

void append_item(std::string &text, const char *name, const char *value)
{
    if (value == nullptr)
        return;
    text += name;
    text += value;
}

} // namespace

std::string build_audit_event_message(const qdo_log_event *event)
{
    std::string text = "type=";
    text += or_null(event->type);
    text += " component=";
    text += or_null(event->component);
    text += " colmnt=";
    text += or_null(event->colmnt);
    text += " nodeid=";
    text += or_null(event->nodeId);
    if (event->path != nullptr) {
        text += " path=";
        if (needs_hex(event->path))
            append_hex(text, event->path);
        else
            text += event->path;
    }
    append_item(text, " uid=", event->uid);
    append_item(text, " gid=", event->gid);
    append_item(text, " rc=", event->rc);
    append_item(text, " ", event->list);
    return text;
}

std::string build_collection_raw_log(const char *colmnt, const char *nodeId)
{
    return std::string("/") + or_null(colmnt) + MW_COLLECTION_RAW_LOG_DIR + "/" + or_null(nodeId) + ".rawlog";
}
