// The audit stand-in as the programs meet it in the sandbox: auditctl found on PATH, and a raw log in a
// collection's utility tree on the cluster file system stand-in, written and rotated at the same time.
#include "audit_fixture.h"
#include "rotation_scenario.h"

namespace {

TEST(SandboxedAudit, AuditctlOnPathIsTheStandIn) {
  audit_test::Run run = audit_test::run_auditctl({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "usage: auditctl -Z FILE\n");
}

TEST(SandboxedAudit, RawLogOnTheCollectionMountRotatesUnderLoad) {
  audit_test::check_rotation_under_load("/vemk_collections/c1/utility/raw_logs",
                                        {.processes = 2, .threads = 2, .records = 250, .rotations = 2});
}

}  // namespace
