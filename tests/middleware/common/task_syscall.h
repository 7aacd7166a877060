// Whether a task sleeps in a given system call, as /proc shows it: tests use it to see that a process or
// thread blocks where it must (on a lock the test holds) instead of guessing with a sleep that it did not
// get past it.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

// Waits until the task (a /proc directory of a process or thread) sleeps in the system call nr, or until
// over() holds; true when it was seen sleeping there. Patient: a loaded machine may take long to get there.
inline bool sleeps_in(const std::string &task, long nr, const std::function<bool()> &over)
{
    for (int i = 0; i < 6000 && !over(); i++) {
        std::ifstream in(task + "/syscall");
        long seen = -1;
        if (in >> seen && seen == nr)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
