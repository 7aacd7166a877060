// Holds: placing and releasing, their order, the limits and the indefinite-retention flag.
#include "retention.h"
#include "retention_int.h"
#include "retention_int_xattr.h"
#include "rm_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace rmtest;

namespace {

using Names = std::vector<std::string>;

// Collects the hold names into MAX_HOLDS local buffers, which getHolds fills through the pointer
// array; the names come back in stored order.
Names holds_of(const std::string &doc)
{
    char buffers[MAX_HOLDS][HOLD_NAME_BUF_SIZE];
    char *pool[MAX_HOLDS];
    for (int i = 0; i < MAX_HOLDS; i++)
        pool[i] = buffers[i];
    int count = -1;
    EXPECT_EQ(getHolds(doc.c_str(), pool, &count), 0);
    return Names(pool, pool + count);
}

} // namespace

TEST(Holds, PlaceAndRelease)
{
    std::string doc = make_doc(test_dir("holds"), "doc");
    Messages messages;
    EXPECT_EQ(holds_of(doc), Names{});
    EXPECT_EQ(addHold(kMount, doc.c_str(), "A"), 0);
    // The first hold sets the indefinite flag.
    EXPECT_EQ(dorn_state(doc).indefinite, 1);
    EXPECT_EQ(addHold(kMount, doc.c_str(), "B"), 0);
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_HOLDPOOL).size(), 2 + 2 * 262u);
    // A duplicate name is refused and logs 2624E.
    EXPECT_EQ(addHold(kMount, doc.c_str(), "A"), -1); // duplicate
    EXPECT_EQ(addHold(kMount, doc.c_str(), "C"), 0);
    // Holds are listed in the order they were placed.
    EXPECT_EQ(holds_of(doc), (Names{"A", "B", "C"}));

    EXPECT_EQ(removeHold(kMount, doc.c_str(), "B"), 0);
    EXPECT_EQ(holds_of(doc), (Names{"A", "C"}));
    // Releasing a name that is not held logs 2625E; once no pool is left, 2648E is logged instead.
    EXPECT_EQ(removeHold(kMount, doc.c_str(), "B"), -1); // never set (any more)
    EXPECT_EQ(removeHold(kMount, doc.c_str(), "A"), 0);
    // The flag stays set while C is still held.
    EXPECT_EQ(dorn_state(doc).indefinite, 1);
    EXPECT_EQ(removeHold(kMount, doc.c_str(), "C"), 0);
    // Releasing the last hold deletes the pool attribute and clears the flag.
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_HOLDPOOL), "");
    EXPECT_EQ(dorn_state(doc).indefinite, 0);
    EXPECT_EQ(removeHold(kMount, doc.c_str(), "C"), -1); // no hold pool
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_INDEFATOMIC), "");
    // Only the three refusals log messages.
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"2624E", "2625E", "2648E"}));

    // Each of the three accepted placings records an attempt and a confirmation, followed by the
    // same pair for each of the three accepted releases; refused calls record nothing.
    const char *add = "QDO_EVENT_EXT_ADDHOLD_";
    const char *rem = "QDO_EVENT_EXT_REMOVEHOLD_";
    std::vector<std::string> want;
    for (int i = 0; i < 3; i++)
        for (const char *outcome : {"ATTEMPT", "CONFIRM"})
            want.push_back(std::string(add) + outcome);
    for (int i = 0; i < 3; i++)
        for (const char *outcome : {"ATTEMPT", "CONFIRM"})
            want.push_back(std::string(rem) + outcome);
    EXPECT_EQ(events_of(doc), want);
}

TEST(Holds, Limits)
{
    std::string dir = test_dir("holds_limits");
    std::string doc = make_doc(dir, "doc");
    // Fill the pool up to its MAX_HOLDS limit.
    for (int i = 0; i < MAX_HOLDS; i++)
        ASSERT_EQ(addHold(kMount, doc.c_str(), ("hold" + std::to_string(i)).c_str()), 0);
    Messages overflow;
    EXPECT_EQ(addHold(kMount, doc.c_str(), "hold9"), -1);
    // Both refusals log the overflow id 2649E; the second logs it instead of the duplicate's
    // 2624E.
    EXPECT_EQ(addHold(kMount, doc.c_str(), "hold0"), -1); // the count is checked first
    EXPECT_EQ(overflow.ids(), (std::vector<std::string>{"2649E", "2649E"}));
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_HOLDPOOL).size(), 2 + 2 * 1024u);
    // Two events are recorded per accepted placing, and none for the refused ones.
    EXPECT_EQ(events_of(doc).size(), 2u * MAX_HOLDS);

    // A 130-character name is placed as its first 120 characters and released by the long name.
    std::string longer = make_doc(dir, "long");
    std::string name(130, 'n');
    // The X sits at index 119, the last kept character, so a cut at exactly 120 shows in the
    // stored name.
    name[119] = 'X';
    Messages messages;
    ASSERT_EQ(addHold(kMount, longer.c_str(), name.c_str()), 0);
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"2002W"}));
    EXPECT_NE(messages.text().find("(120)"), std::string::npos);
    EXPECT_EQ(holds_of(longer), (Names{name.substr(0, 120)}));
    EXPECT_EQ(addHold(kMount, longer.c_str(), "ABC"), 0);
    // AB is accepted although it is a prefix of ABC.
    EXPECT_EQ(addHold(kMount, longer.c_str(), "AB"), 0); // names compare whole
    // Releasing by the full 130-character name succeeds against the stored 120-character hold.
    EXPECT_EQ(removeHold(kMount, longer.c_str(), name.c_str()), 0);
    EXPECT_EQ(holds_of(longer), (Names{"ABC", "AB"}));
}

TEST(Holds, LastHoldAndEventRetention)
{
    std::string dir = test_dir("holds_event");
    const struct {
        const char *name;
        bool event, trigger;
        // The flag after the last hold is released: 1 only while untriggered event retention
        // remains.
        int want_indefinite;
    } cases[] = {
        {"untriggered", true, false, 1},
        {"triggered", true, true, 0},
        {"none", false, false, 0},
    };
    for (const auto &c : cases) {
        std::string doc = make_doc(dir, c.name);
        if (c.event) {
            ASSERT_EQ(setEventRetention(kMount, doc.c_str(), 60), 0);
        }
        ASSERT_EQ(addHold(kMount, doc.c_str(), "H"), 0);
        if (c.trigger) {
            ASSERT_EQ(triggerEvent(kMount, doc.c_str()), 0);
        }
        EXPECT_EQ(removeHold(kMount, doc.c_str(), "H"), 0) << c.name;
        EXPECT_EQ(xattr_hex(doc, XATTR_RM_HOLDPOOL), "") << c.name;
        EXPECT_EQ(dorn_state(doc).indefinite, c.want_indefinite) << c.name;
    }
}

// The owner of a document committed through the control call keeps its write bits, but not the holds root
// placed: the hold pool and the marker of a change in progress are root's to change on an immutable file, so
// root's later placing and releasing of another hold leaves the first in force and the document undeletable.
TEST(Holds, OwnerCannotDropAHoldOfACommittedDocument)
{
    // The directory and the document belong to user 1001, who commits the document itself.
    std::string dir = test_dir("holds_owner");
    chown(dir.c_str(), 1001, 1001);
    std::string doc = make_doc(dir, "doc");
    chown(doc.c_str(), 1001, 1001);
    // as_user runs the lambda as that user and returns its result; 0 means that both the open and
    // setImmutable succeeded.
    ASSERT_EQ(as_user(1001, [&] {
                  int fd = open(doc.c_str(), O_RDONLY);
                  return fd >= 0 && setImmutable(fd) == 0 ? 0 : 1;
              }),
              0);
    ASSERT_EQ(dorn_state(doc).immutable, 1);
    // The test process then sets retention and places legal1 as root.
    ASSERT_EQ(setTimeBasedRetention(kMount, doc.c_str(), 0, 0), 0);
    ASSERT_EQ(addHold(kMount, doc.c_str(), "legal1"), 0);

    // Turns a failing call into its errno, which is read at once inside the user's lambda, so that
    // EPERM can be compared.
    auto errno_of = [](int rc) { return rc == 0 ? 0 : errno; };
    EXPECT_EQ(as_user(1001, [&] { return errno_of(removexattr(doc.c_str(), XATTR_RM_HOLDPOOL)); }), EPERM);
    EXPECT_EQ(as_user(1001, [&] { return errno_of(setxattr(doc.c_str(), XATTR_RM_INDEFATOMIC, "", 0, 0)); }), EPERM);
    EXPECT_EQ(holds_of(doc), Names{"legal1"});
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_INDEFATOMIC), "");

    // Placing and releasing audit goes through the pool and the marker again; legal1 and the flag
    // survive it.
    EXPECT_EQ(addHold(kMount, doc.c_str(), "audit"), 0);
    EXPECT_EQ(removeHold(kMount, doc.c_str(), "audit"), 0);
    EXPECT_EQ(holds_of(doc), Names{"legal1"});
    EXPECT_EQ(dorn_state(doc).indefinite, 1);
    // The owner cannot delete the document, which still exists.
    EXPECT_EQ(as_user(1001, [&] { return errno_of(unlink(doc.c_str())); }), EPERM);
    EXPECT_EQ(access(doc.c_str(), F_OK), 0);
}
