// Holding a program at its open of a file, with open permission events.
#include "open_pause.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>

namespace rmtest {

OpenPause::OpenPause(const std::string &path, std::function<void()> act) : act_(std::move(act))
{
    group_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (group_ < 0)
        return;
    if (fanotify_mark(group_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0 ||
        pipe2(stop_, O_CLOEXEC) != 0) {
        close(group_);
        group_ = -1;
        return;
    }
    watcher_ = std::thread([this] { watch(); });
}

OpenPause::~OpenPause()
{
    if (group_ < 0)
        return;
    // A byte rather than closing the pipe: a child forked meanwhile holds a copy of its writing end.
    while (write(stop_[1], "s", 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
    close(stop_[1]);
    close(stop_[0]);
    close(group_); // the kernel lets any open still held go on
}

// Answers every open of the file, after running act_ for the first, until the test ends the watch.
void OpenPause::watch()
{
    for (;;) {
        struct pollfd fds[2] = {{group_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        alignas(fanotify_event_metadata) char buf[4096];
        ssize_t n = read(group_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the destructor's closing of the group lets any held open go on
        auto *event = reinterpret_cast<fanotify_event_metadata *>(buf);
        for (; FAN_EVENT_OK(event, n); event = FAN_EVENT_NEXT(event, n)) {
            if (!fired_) {
                act_();
                fired_ = true;
            }
            struct fanotify_response answer = {event->fd, FAN_ALLOW};
            if (write(group_, &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer))
                return;
            if (event->fd >= 0)
                close(event->fd);
        }
    }
}

} // namespace rmtest
