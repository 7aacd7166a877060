// A raw log under load while it is rotated: writer threads in writer processes append records to
// DIR/n1.rawlog while auditctl rotates it, every rotated log being collected right after its rotation. The audit-parsing library then reads the rotated logs and the live log: every record
// must come back exactly once, as an event of its own, with its text intact and a serial no other record
// has; each rotated log must begin with the start marker and end with the end marker.
#ifndef VEMK_TESTS_PLATFORM_AUDIT_ROTATION_SCENARIO_H
#define VEMK_TESTS_PLATFORM_AUDIT_ROTATION_SCENARIO_H

#include <string>

namespace audit_test {

struct Load {
  int processes;  // writer processes
  int threads;    // writer threads in each process
  int records;    // records of each writer thread
  int rotations;  // rotations while they write
};

// Reports through GoogleTest assertions.
void check_rotation_under_load(const std::string &dir, const Load &load);

}  // namespace audit_test

#endif  // VEMK_TESTS_PLATFORM_AUDIT_ROTATION_SCENARIO_H
