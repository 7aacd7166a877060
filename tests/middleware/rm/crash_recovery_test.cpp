// Crash safety of the multi-step changes: the cluster file system's library ends the process at each of
// the operation's control calls in turn; the next locked retention operation on the document then leaves
// it consistent: no marker, indefinite retention on exactly while there are holds or an untriggered event,
// and a triggered event's expiration at least trigger time + duration.
#include "retention.h"
#include "retention_int_xattr.h"
#include "rm_test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace rmtest;

namespace {

const int kCrashStatus = 99; // the library's _exit status
const int kMaxCalls = 10;

void expect_consistent(const std::string &doc, const std::string &label)
{
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_INDEFATOMIC), "") << label;
    bool holds = !xattr_hex(doc, XATTR_RM_HOLDPOOL).empty();
    time_t duration = 0, trigger = 0;
    ASSERT_EQ(getEventRetention(doc.c_str(), &duration, &trigger), 0) << label;
    bool has_event = xattr_hex(doc, XATTR_RM_EVENT_DURATION) != "";
    bool triggered = trigger != -1;
    DornState s = dorn_state(doc);
    EXPECT_EQ(s.indefinite, holds || (has_event && !triggered) ? 1 : 0) << label;
    if (triggered) {
        EXPECT_GE(s.expiration, duration < 0 ? RM_TIME_MAX : trigger + duration) << label;
    }
}

} // namespace

TEST(CrashRecovery, EveryControlCallOfEveryChange)
{
    std::string dir = test_dir("crash");
    const char *m = kMount;
    const struct {
        const char *name;
        std::function<void(const char *)> before; // the state the change starts from
        std::vector<std::string> change;          // rm_op arguments after MOUNT PATH are appended
    } cases[] = {
        {"event_new", [](const char *) {}, {"event", "3600"}},
        {"event_longer_triggered",
         [m](const char *d) {
             setEventRetention(m, d, 60);
             triggerEvent(m, d);
         },
         {"event", "-1"}},
        {"trigger", [m](const char *d) { setEventRetention(m, d, 3600); }, {"trigger"}},
        {"trigger_held",
         [m](const char *d) {
             setEventRetention(m, d, 3600);
             addHold(m, d, "H");
         },
         {"trigger"}},
        {"addhold_first", [](const char *) {}, {"addhold", "H"}},
        {"removehold_last_triggered",
         [m](const char *d) {
             setEventRetention(m, d, 60);
             addHold(m, d, "H");
             triggerEvent(m, d);
         },
         {"removehold", "H"}},
    };
    for (const auto &c : cases) {
        bool finished = false;
        for (int call = 1; call <= kMaxCalls && !finished; call++) {
            std::string label = std::string(c.name) + " ending at call " + std::to_string(call);
            std::string doc = make_doc(dir, c.name + std::to_string(call));
            c.before(doc.c_str());
            std::vector<std::string> args = {c.change[0], kMount, doc};
            args.insert(args.end(), c.change.begin() + 1, c.change.end());
            int status = run_op(args, {"DORN_FAULT_FCNTL_EXIT_AT=" + std::to_string(call)});
            if (status != kCrashStatus) {
                EXPECT_EQ(status, 0) << label << ": the change ran to its end";
                finished = true;
                EXPECT_GT(call, 1) << label << ": the change makes control calls";
            }
            // The next locked operation (here a refused release) repairs what the crash left.
            removeHold(kMount, doc.c_str(), "no such hold");
            expect_consistent(doc, label);
        }
        EXPECT_TRUE(finished) << c.name;
    }
}
