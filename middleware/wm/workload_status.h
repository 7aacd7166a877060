// The workload status document, printed by the status script into a private file for one call.
#ifndef WORKLOAD_STATUS_H
#define WORKLOAD_STATUS_H

#include <string>

// A status file of its own for one caller: made by mkstemp under /tmp (mode 0600, a name nobody can
// predict, never a planted link), removed when the object goes. Not copyable; one thread.
class WorkloadStatusFile {
public:
    WorkloadStatusFile() = default;
    ~WorkloadStatusFile();
    WorkloadStatusFile(const WorkloadStatusFile &) = delete;
    WorkloadStatusFile &operator=(const WorkloadStatusFile &) = delete;

    // Runs "duty_roster -status" with its output on a new status file. Returns 0, or -1 after message 6411
    // (no file), 6412 (no command text), 6413 (the script cannot be run or its output not kept) or 6414 (it
    // failed: a non-zero exit status, or ended by a signal).
    int fetch();

    const char *name() const { return name_.c_str(); }

private:
    std::string name_;
};

#endif
