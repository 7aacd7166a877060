// Holding a program at its open of a file: the tests change what a name names in the moment between a
// program's open of a file and what it does next, at that point every time instead of by chance.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace rmtest {

// Holds the first open of the file `path` names at construction, by any process, until `act` has run; later
// opens go on at once. The hold is a permission event of the kernel's file access notification, answered from
// a thread of the test's own, so the program being held may run in the test's own process.
// Owned by the test that makes it; the destructor ends the watch and lets any open still held go on.
class OpenPause
{
public:
    OpenPause(const std::string &path, std::function<void()> act);
    ~OpenPause();
    OpenPause(const OpenPause &) = delete;
    OpenPause &operator=(const OpenPause &) = delete;

    bool armed() const { return group_ >= 0; } // the watch is in place
    bool fired() const { return fired_; }       // an open was held and act has run

private:
    void watch();

    std::function<void()> act_;
    int group_ = -1;    // the notification group, whose events hold the opens
    int stop_[2] = {-1, -1};
    std::atomic<bool> fired_{false};
    std::thread watcher_;
};

} // namespace rmtest
