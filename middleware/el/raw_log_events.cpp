// A raw audit log read event by event in a bounded window, each event parsed on its own.
#include "raw_log_events.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr size_t kReadSize = 1 << 20;
const char kStampStart[] = "msg=audit(";
const char kNodeStart[] = "node=";
const char kEndOfEvent[] = "type=EOE ";

// What tells the records of one event from those of others: the stamp, and the node where the record names
// one ("node=NAME type=... msg=audit(...)": the record's type lies between the two, so the key is not one
// piece of the line).
struct EventKey {
    std::string_view node; // "node=NAME", or empty
    std::string_view stamp;
};

// One event whose records may still come.
struct OpenEvent {
    std::string node;
    std::string stamp;
    std::string records; // its lines, each with its line end
    unsigned long long line = 0; // the line of the log that holds its first record, from 1
    bool complete = false;
};

// The events of one reading, handed to the parser one at a time.
class EventWindow {
public:
    // Owns nothing; au and on_event outlive the window, which receives the parser's events from now on.
    EventWindow(auparse_state_t *au, const RawEventHandler &on_event)
        : au_(au), on_event_(on_event)
    {
        auparse_add_callback(au_, event_ready, this, nullptr);
    }
    EventWindow(const EventWindow &) = delete;
    EventWindow &operator=(const EventWindow &) = delete;

    // Adds one line (with its line end), the log's line `number`. False once on_event stopped the reading.
    bool add(std::string_view line, unsigned long long number)
    {
        EventKey key;
        if (!key_of(line, &key))
            return true;
        OpenEvent *event = find(key);
        if (event == nullptr) {
            open_.emplace_back();
            event = &open_.back();
            event->node.assign(key.node);
            event->stamp.assign(key.stamp);
            event->line = number;
        }
        event->records.append(line);
        if (line.find(kEndOfEvent) != std::string_view::npos)
            event->complete = true;
        while (!open_.empty() && (open_.front().complete || open_.size() > RAW_EVENT_WINDOW)) {
            if (!hand_over_front())
                return false;
        }
        return true;
    }

    // The log's end: every open event is complete.
    bool finish()
    {
        while (!open_.empty()) {
            if (!hand_over_front())
                return false;
        }
        return true;
    }

private:
    // The record's key; false for a line that is no record.
    static bool key_of(std::string_view line, EventKey *key)
    {
        size_t from = line.find(kStampStart);
        if (from == std::string_view::npos)
            return false;
        size_t to = line.find(')', from);
        if (to == std::string_view::npos)
            return false;
        key->stamp = line.substr(from, to - from);
        key->node = {};
        if (line.compare(0, sizeof kNodeStart - 1, kNodeStart) == 0)
            key->node = line.substr(0, std::min(line.find(' '), from));
        return true;
    }

    OpenEvent *find(const EventKey &key)
    {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (it->stamp == key.stamp && it->node == key.node)
                return &*it;
        }
        return nullptr;
    }

    bool hand_over_front()
    {
        OpenEvent &event = open_.front();
        stopped_ = false;
        line_ = event.line;
        auparse_feed(au_, event.records.data(), event.records.size());
        auparse_flush_feed(au_);
        open_.pop_front();
        return !stopped_;
    }

    static void event_ready(auparse_state_t *au, auparse_cb_event_t type, void *data)
    {
        auto *window = static_cast<EventWindow *>(data);
        if (type == AUPARSE_CB_EVENT_READY && !window->stopped_ && !window->on_event_(au, window->line_))
            window->stopped_ = true;
    }

    auparse_state_t *au_;
    const RawEventHandler &on_event_;
    std::deque<OpenEvent> open_;
    unsigned long long line_ = 0; // the first line of the event being handed over
    bool stopped_ = false;
};

} // namespace

int for_each_raw_event(const char *path, const RawEventHandler &on_event)
{
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    auparse_state_t *au = auparse_init(AUSOURCE_FEED, nullptr);
    if (au == nullptr) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    // File names are taken with their real bytes, whatever they hold.
    auparse_set_escape_mode(au, AUPARSE_ESC_RAW);
    EventWindow window(au, on_event);
    std::string buffer;
    size_t start = 0; // the first byte of buffer not yet handed to the window
    unsigned long long lines = 0;
    int result = 1;
    for (;;) {
        size_t kept = buffer.size() - start;
        buffer.erase(0, start);
        start = 0;
        buffer.resize(kept + kReadSize);
        ssize_t n = read(fd, buffer.data() + kept, kReadSize);
        if (n < 0 && errno == EINTR) {
            buffer.resize(kept);
            continue;
        }
        if (n < 0) {
            result = -1;
            break;
        }
        buffer.resize(kept + static_cast<size_t>(n));
        if (n == 0) {
            // A last line without its line end is a line all the same.
            if (!buffer.empty() && !window.add(buffer + "\n", ++lines))
                result = 0;
            break;
        }
        size_t end;
        while ((end = buffer.find('\n', start)) != std::string::npos) {
            if (!window.add(std::string_view(buffer).substr(start, end + 1 - start), ++lines)) {
                result = 0;
                break;
            }
            start = end + 1;
        }
        if (result == 0)
            break;
    }
    if (result == 1 && !window.finish())
        result = 0;
    int err = errno;
    auparse_destroy(au);
    close(fd);
    errno = err;
    return result;
}
