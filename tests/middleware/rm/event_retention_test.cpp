// Event-based retention, trigger events and compliance mode on three collections whose ShowRegime answers
// are 1 (compliant), 2 and 3.
#include "retention.h"
#include "retention_int.h"
#include "retention_int_xattr.h"
#include "rm_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

using namespace rmtest;

namespace {

using Events = std::vector<std::string>;

// Audit event types that setEventRetention and triggerEvent record; the tests compare a document's
// event list with these in logged order.
const char kAttempt[] = "QDO_EVENT_EXT_EVENT_RETENTION_ATTEMPT";
const char kConfirm[] = "QDO_EVENT_EXT_EVENT_RETENTION_CONFIRM";
const char kTrigAttempt[] = "QDO_EVENT_EXT_EVENT_TRIGGER_ATTEMPT";
const char kTrigConfirm[] = "QDO_EVENT_EXT_EVENT_TRIGGER_CONFIRM";

// Builds a collection mount from a regime number: 2 gives "/vemk_collections/c2", whose ShowRegime
// answer is that same number.
std::string mount_of(int regime)
{
    return "/vemk_collections/c" + std::to_string(regime);
}

// Returns only the duration; a failed read is reported against the calling test, which keeps
// running.
time_t stored_duration(const std::string &doc)
{
    time_t duration = 0, start = 0;
    EXPECT_EQ(getEventRetention(doc.c_str(), &duration, &start), 0);
    return duration;
}

} // namespace

// Setting leaves the document indefinitely retained with no expiration and a start of -1 until
// triggered; the trigger then fixes the expiration at trigger time plus the duration and clears
// the indefinite flag.
TEST(EventRetention, SetAndTrigger)
{
    std::string doc = make_doc(test_dir("event_set"), "doc");
    EXPECT_EQ(setEventRetention(kMount, doc.c_str(), 86400), 0);
    EXPECT_EQ(dorn_state(doc).indefinite, 1);
    EXPECT_EQ(dorn_state(doc).expiration, 0);
    // An empty dump means no change-in-progress marker is left once the call has finished.
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_INDEFATOMIC), "");
    EXPECT_EQ(events_of(doc), (Events{kAttempt, kConfirm}));
    time_t duration = 0, start = 0;
    EXPECT_EQ(getEventRetention(doc.c_str(), &duration, &start), 0);
    EXPECT_EQ(duration, 86400);
    EXPECT_EQ(start, -1);
    // The same duration again: nothing to do.
    EXPECT_EQ(setEventRetention(kMount, doc.c_str(), 86400), 0);
    EXPECT_EQ(events_of(doc).size(), 2u);

    // Times taken before and after the trigger bracket the expiration: with a trigger at 1000, the
    // expiration must be at least 1000 + 86400 and at most the later time plus 86400.
    time_t before = time(nullptr);
    EXPECT_EQ(triggerEvent(kMount, doc.c_str()), 0);
    DornState s = dorn_state(doc);
    EXPECT_EQ(s.indefinite, 0);
    EXPECT_GE(s.expiration, before + 86400);
    EXPECT_LE(s.expiration, time(nullptr) + 86400);
    EXPECT_EQ(getEventRetention(doc.c_str(), &duration, &start), 0);
    // After the trigger the start reads back as the trigger time, so the expiration equals the
    // start plus the 86400-second duration.
    EXPECT_EQ(s.expiration, start + 86400);
    EXPECT_EQ(events_of(doc), (Events{kAttempt, kConfirm, kTrigAttempt, kTrigConfirm}));

    // A second trigger and a trigger without event retention are refused and leave no marker.
    std::string plain = make_doc(test_dir("event_set"), "plain");
    // Messages collects the message ids logged after it is made, so only the two refusals below
    // show up.
    Messages messages;
    EXPECT_EQ(triggerEvent(kMount, doc.c_str()), -1);
    EXPECT_EQ(triggerEvent(kMount, plain.c_str()), -1);
    // The ids follow call order: 2620E for the second trigger of doc, then 2619E for plain, which
    // has no event retention.
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"2620E", "2619E"}));
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_INDEFATOMIC), "");
    EXPECT_EQ(xattr_hex(plain, XATTR_RM_INDEFATOMIC), "");
    // Refused triggers record no events: doc keeps its four and plain has none.
    EXPECT_EQ(events_of(doc).size(), 4u);
    EXPECT_TRUE(events_of(plain).empty());
}

TEST(EventRetention, ForeverAndHolds)
{
    std::string dir = test_dir("event_forever");
    // Forever triggered at any time: the largest expiration.
    std::string forever = make_doc(dir, "forever");
    ASSERT_EQ(setEventRetention(kMount, forever.c_str(), -1), 0);
    Messages messages;
    EXPECT_EQ(triggerEvent(kMount, forever.c_str()), 0);
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"2001W"}));
    EXPECT_EQ(dorn_state(forever).expiration, RM_TIME_MAX);
    Messages refused;
    // A duration of -2 is refused with 2613E, while -1 was accepted above.
    EXPECT_EQ(setEventRetention(kMount, forever.c_str(), -2), -1);
    EXPECT_EQ(refused.ids(), (std::vector<std::string>{"2613E"}));

    // A trigger with a hold keeps indefinite retention.
    std::string held = make_doc(dir, "held");
    ASSERT_EQ(setEventRetention(kMount, held.c_str(), 60), 0);
    ASSERT_EQ(addHold(kMount, held.c_str(), "legal"), 0);
    EXPECT_EQ(triggerEvent(kMount, held.c_str()), 0);
    // The hold keeps the flag at 1 even though the trigger has set a positive expiration.
    EXPECT_EQ(dorn_state(held).indefinite, 1);
    EXPECT_GT(dorn_state(held).expiration, 0);
}

TEST(EventRetention, ChangingTheDuration)
{
    // Each case sets the first duration, optionally triggers, then sets the second and checks the
    // outcome. Every case expects return code 0, even when the change is refused: in
    // shorter_compliant, regime 1 logs 2617E, keeps 86400 and records no further events.
    const struct {
        const char *name;
        int regime;
        // Put into b_is_normal_ingestion around the second setting only; in
        // shorter_normal_ingestion it leaves 86400 in place, with no message and no new events.
        int normal_ingestion;
        time_t first, second;
        bool trigger_first;
        int want_rc;
        time_t want_duration;
        size_t want_events; // after setting (and triggering) the first duration: 2 (4 when triggered)
        std::vector<std::string> want_messages;
    } cases[] = {
        {"longer", 1, 0, 3600, 86400, false, 0, 86400, 4, {}},
        {"shorter_normal_ingestion", 2, 1, 86400, 3600, false, 0, 86400, 2, {}},
        {"shorter_compliant", 1, 0, 86400, 3600, false, 0, 86400, 2, {"2617E"}},
        {"shorter_regime2", 2, 0, 86400, 3600, false, 0, 3600, 4, {}},
        {"shorter_regime3_triggered", 3, 0, 86400, 3600, true, 0, 3600, 6, {}},
        {"forever_to_finite_compliant", 1, 0, -1, 3600, false, 0, -1, 2, {"2617E"}},
        {"finite_to_forever_compliant", 1, 0, 3600, -1, false, 0, -1, 4, {}},
        {"longer_triggered", 1, 0, 3600, 86400, true, 0, 86400, 6, {}},
    };
    for (const auto &c : cases) {
        std::string mount = mount_of(c.regime);
        std::string doc = make_doc(test_dir("event_change", mount), c.name);
        ASSERT_EQ(setEventRetention(mount.c_str(), doc.c_str(), c.first), 0) << c.name;
        if (c.trigger_first) {
            ASSERT_EQ(triggerEvent(mount.c_str(), doc.c_str()), 0) << c.name;
        }
        // The expiration before the change: 0 when untriggered, and trigger time plus the first
        // duration when triggered.
        time_t expiration = dorn_state(doc).expiration;
        // The flag is reset right after the call, so it cannot reach the next case's first
        // setting.
        b_is_normal_ingestion = c.normal_ingestion;
        Messages messages;
        EXPECT_EQ(setEventRetention(mount.c_str(), doc.c_str(), c.second), c.want_rc) << c.name;
        b_is_normal_ingestion = 0;
        EXPECT_EQ(messages.ids(), c.want_messages) << c.name;
        EXPECT_EQ(stored_duration(doc), c.want_duration) << c.name;
        EXPECT_EQ(events_of(doc, mount).size(), c.want_events) << c.name;
        EXPECT_EQ(xattr_hex(doc, XATTR_RM_INDEFATOMIC), "") << c.name;
        // An untriggered document keeps its expiration. A triggered one is never shortened: regime
        // 3 going from 86400 to 3600 stores 3600 yet keeps the old expiration. A lengthened one
        // moves to its start plus the new duration.
        if (!c.trigger_first) {
            EXPECT_EQ(dorn_state(doc).expiration, expiration) << c.name;
        } else if (c.second < c.first) {
            EXPECT_EQ(dorn_state(doc).expiration, expiration) << c.name << ": never shortened";
        } else {
            time_t duration = 0, start = 0;
            getEventRetention(doc.c_str(), &duration, &start);
            EXPECT_EQ(dorn_state(doc).expiration, start + c.second) << c.name;
        }
    }
}

TEST(EventRetention, ComplianceModeUnknown)
{
    // Regime 2 allows shortening, so only the missing tool can make the change below fail.
    std::string mount = mount_of(2);
    std::string doc = make_doc(test_dir("event_regime", mount), "doc");
    ASSERT_EQ(setEventRetention(mount.c_str(), doc.c_str(), 86400), 0);
    int mode = 0;
    EXPECT_EQ(showRegime("/nowhere/doc", &mode), -1); // the stand-in knows no collection there
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(showRegime(doc.c_str(), &mode), 0);
    EXPECT_EQ(mode, 2);
    // A path is one argument of the tool: blanks and shell syntax in it run nothing.
    std::string odd = mount + "/event_regime/a b;touch /tmp/ran $(touch /tmp/ran)`touch /tmp/ran`";
    EXPECT_EQ(showRegime(odd.c_str(), &mode), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_NE(access("/tmp/ran", F_OK), 0);

    // Without the tool the mode cannot be determined and shortening fails; the sandbox's tool directory
    // is private to this run.
    const char tool[] = "/opt/osprel/vemk/bin/ShowRegime";
    // Renaming the tool away makes the compliance mode unknowable; it is renamed back before the
    // repair call below, which needs it.
    ASSERT_EQ(rename(tool, "/opt/osprel/vemk/bin/ShowRegime.away"), 0);
    Messages messages;
    // Going from 86400 to 60 is a shortening, which needs the mode, so it fails with 2644E and the
    // stored duration stays 86400.
    EXPECT_EQ(setEventRetention(mount.c_str(), doc.c_str(), 60), -1);
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"2644E"}));
    EXPECT_EQ(rename("/opt/osprel/vemk/bin/ShowRegime.away", tool), 0);
    EXPECT_EQ(stored_duration(doc), 86400);
    // The failed change left its marker, which the next locked operation finds and repairs.
    EXPECT_NE(xattr_hex(doc, XATTR_RM_INDEFATOMIC), "");
    // With the tool back, the same shortening succeeds, stores 60 and clears the marker.
    EXPECT_EQ(setEventRetention(mount.c_str(), doc.c_str(), 60), 0);
    EXPECT_EQ(stored_duration(doc), 60);
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_INDEFATOMIC), "");
    EXPECT_EQ(dorn_state(doc).indefinite, 1);
}
