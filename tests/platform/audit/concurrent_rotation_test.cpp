// Eight writer processes, 1000 records each, three rotations, in a scratch directory.
#include "audit_fixture.h"
#include "rotation_scenario.h"

namespace {

class ConcurrentRotation : public audit_test::ScratchDir {};

TEST_F(ConcurrentRotation, EveryRecordLandsOnceWhole) { audit_test::check_rotation_under_load(dir_, 8, 1000, 3); }

}  // namespace
