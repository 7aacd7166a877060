// Rotation under load in a scratch directory: eight writer processes of 1000 records each with three
// rotations, and writer threads sharing one process, as in the multi-threaded file system.
#include "audit_fixture.h"
#include "rotation_scenario.h"

namespace {

class ConcurrentRotation : public audit_test::ScratchDir {};

TEST_F(ConcurrentRotation, EveryRecordLandsOnceWhole) {
  audit_test::check_rotation_under_load(dir_, {.processes = 8, .threads = 1, .records = 1000, .rotations = 3});
}

TEST_F(ConcurrentRotation, ThreadsOfOneProcessExcludeEachOther) {
  audit_test::check_rotation_under_load(dir_, {.processes = 2, .threads = 4, .records = 500, .rotations = 2});
}

}  // namespace
