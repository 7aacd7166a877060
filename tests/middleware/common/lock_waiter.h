// Whether a process waits for a POSIX record lock, as /proc/locks shows it: tests use it to see that a
// program blocks on a lock that the test holds, instead of guessing with a sleep.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

// Whether process pid waits for a POSIX lock (its blocked entry in /proc/locks).
inline bool waits_for_lock(pid_t pid)
{
    // A blocked request: "N: -> POSIX  ADVISORY  WRITE PID MAJ:MIN:INODE START END". Other processes of the
    // machine show in /proc/locks too, so only pid's own line counts.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, arrow, kind, advisory, mode, owner;
        if (words >> number >> arrow >> kind >> advisory >> mode >> owner && arrow == "->" &&
            owner == std::to_string(pid))
            return true;
    }
    return false;
}
