// The audit hooks of the retention operations: the event type check, and what a change does when its
// events cannot be recorded or the node id is unknown. Each case runs in a process of its own, where
// the audit library stand-in counts records from the first.
#include "rm_audit.h"
#include "rm_test_support.h"

#include <gtest/gtest.h>

using namespace rmtest;

namespace {

using Events = std::vector<std::string>;

const char kAttempt[] = "QDO_EVENT_EXT_COMMIT_DOCUMENT_ATTEMPT";

} // namespace

TEST(AuditHooks, EventTypeChecked)
{
    const struct {
        const char *type;
        const char *component;
        std::string want_stderr;
    } cases[] = {
        {"X_QDO_EVENT_EXT_COMMIT", "C", "\n-auditpost: Type value must begin with QDO_EVENT_EXT_\n"},
        {"QDO_EVENT_EXT", "C", "\n-auditpost: Type value must begin with QDO_EVENT_EXT_\n"},
        {nullptr, "C",
         "\n-auditpost: Options -c, -t, and -a or -m are required.\n-auditpost: To display help, type: auditpost -h\n"},
        {"QDO_EVENT_EXT_X", nullptr,
         "\n-auditpost: Options -c, -t, and -a or -m are required.\n-auditpost: To display help, type: auditpost -h\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(insert_external_audit_event(kMount, c.type, c.component, "n", nullptr, nullptr, nullptr, nullptr,
                                              nullptr),
                  -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want_stderr);
    }
}

TEST(AuditHooks, EventsThatCannotBeRecorded)
{
    std::string dir = test_dir("audit_hooks");
    const struct {
        const char *name;
        std::vector<std::string> env;
        int want_status;
        int want_immutable;
        Events want_events;
    } cases[] = {
        {"channel_fails", {"VEMK_AUDIT_FAIL_OPEN=1"}, 1, 0, {}},
        {"attempt_fails", {"VEMK_AUDIT_FAIL_RECORD=1"}, 1, 0, {}},
        {"confirm_fails", {"VEMK_AUDIT_FAIL_RECORD=2"}, 0, 1, {kAttempt}},
        {"no_node_id", {"VEMK_NODE_ID="}, 1, 0, {}},
    };
    for (const auto &c : cases) {
        std::string doc = make_doc(dir, c.name);
        EXPECT_EQ(run_op({"commit", kMount, doc}, c.env), c.want_status) << c.name;
        EXPECT_EQ(dorn_state(doc).immutable, c.want_immutable) << c.name;
        EXPECT_EQ(events_of(doc), c.want_events) << c.name;
    }
}
