// trailmaker's pieces without the sandbox: the raw-log reader and entry parser, the filters, the escaping, the
// re-queue message reader, the grace-period arithmetic and the write caches.
#include "entry_cache.h"
#include "graceperiod.h"
#include "raw_log_events.h"
#include "resume_point.h"
#include "rlog_entry.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

// The data directory handed to the filters and the re-queue reader; the cases below count names
// under "/c/data/" as inside it.
const char kData[] = "/c/data";

// Parses the records of one event from text into entry.
void parse_event(const std::string &text, qdo_rlog_entry *entry)
{
    // The event text is read from memory, and raw escape mode hands values to update_rlog_entry
    // without auparse interpreting their escapes.
    auparse_state_t *au = auparse_init(AUSOURCE_BUFFER, text.c_str());
    ASSERT_NE(au, nullptr);
    auparse_set_escape_mode(au, AUPARSE_ESC_RAW);
    // The buffer must hold at least one whole event before its records can be walked.
    ASSERT_GT(auparse_next_event(au), 0);
    auparse_first_record(au);
    // Every record of the event goes into the same entry in turn, so SYSCALL fields and each PATH
    // item's fields collect into one qdo_rlog_entry.
    do {
        ASSERT_EQ(update_rlog_entry(entry, au), 0);
    } while (auparse_next_record(au) > 0);
    auparse_destroy(au);
}

// Builds a three-item rename whose item 0 has inode 0 and device fd:1ff. Item 1 carries a
// hex-encoded name, inode 12, device 08:01 and the xattr text under test. Item 2 has inode 14 and
// device 08:1ff.
std::string rename_event(const std::string &xattr)
{
    const char head[] = "msg=audit(1700000000.000:7): ";
    return std::string("type=SYSCALL ") + head +
           "arch=c000003e syscall=316 success=yes exit=0 a0=ffffff9c a1=1 a2=2 a3=0 pid=5 uid=7 fsuid=8 comm=\"mv\" "
           "exe=\"/bin/mv\"\n"
           "type=PATH " + head + "item=0 name=\"/c/data/old\" inode=0 dev=fd:1ff mode=0100644\n"
           "type=PATH " + head + "item=1 name=2F632F646174612F6E6577 inode=12 dev=08:01 mode=0100644 xattr_info=" +
           xattr + "\n"
           "type=PATH " + head + "item=2 name=\"/c/data/later\" inode=14 dev=08:1ff mode=0100644\n";
}

// Syscall 316 on arch c000003e must come out named renameat2. Item 1's encoded name is expected as
// /c/data/new, 11 bytes, with the old name taken from item 0.
TEST(RlogEntry, RenameEventFieldsAndDocumentId)
{
    // The 48 hex digits split as 8 + 32 + 8. The middle 32 become docid bytes 0 to 15, and the
    // last 8, "2a000000", become coreid 42, read lowest byte first.
    const std::string docid = "01000000000102030405060708090a0b0c0d0e0f2a000000";
    qdo_rlog_entry e{};
    parse_event(rename_event("\"'archive.INdocid'=" + docid + "\""), &e);
    EXPECT_STREQ(e.syscall, "renameat2");
    EXPECT_EQ(is_rename_syscall(&e), 1);
    EXPECT_STREQ(e.orig_fname, "/c/data/old");
    EXPECT_STREQ(e.fname, "/c/data/new");
    EXPECT_EQ(e.fname_len, 11);
    EXPECT_EQ(e.ino, 12u) << "the first non-zero inode of a rename";
    EXPECT_EQ(e.dev, 8u * 256 + 0xff) << "the last device, minor cut to a byte";
    EXPECT_EQ(e.a0, 0xffffff9cu);
    EXPECT_EQ(e.uid, 7u);
    EXPECT_EQ(e.gid, 0u) << "an id the event lacks stays 0";
    // The exe value keeps the quotes it has in the record.
    EXPECT_STREQ(e.exe, "\"/bin/mv\"");
    EXPECT_STREQ(e.timestamp, "2023-11-14 22:13:20");
    // The raw stamp keeps only the whole seconds of "1700000000.000:7".
    EXPECT_STREQ(e._timestamp, "1700000000");
    EXPECT_EQ(e.coreid, 42u);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(e.docid[i], i);
    free_rlog_entry_members(e);
}

// Each value is rejected as a whole, leaving coreid 0 and all 16 docid bytes zero. The cases are
// one digit short, one digit extra, non-hex digits in the coreid part, different leading eight
// digits, another attribute name, and an empty value.
TEST(RlogEntry, MalformedDocumentIdsAreIgnored)
{
    const std::string good = "01000000000102030405060708090a0b0c0d0e0f2a000000";
    for (const std::string &xattr : std::vector<std::string>{
             "\"'archive.INdocid'=" + good.substr(0, 47) + "\"",
             "\"'archive.INdocid'=" + good + "0\"",
             "\"'archive.INdocid'=" + good.substr(0, 40) + "zz000000\"",
             "\"'archive.INdocid'=00000001" + good.substr(8) + "\"",
             "\"'archive.OTHER'=" + good + "\"",
             "\"'archive.INdocid'=\"",
         }) {
        qdo_rlog_entry e{};
        parse_event(rename_event(xattr), &e);
        EXPECT_EQ(e.coreid, 0u) << xattr;
        EXPECT_EQ(memcmp(e.docid, std::string(16, '\0').data(), 16), 0) << xattr;
        free_rlog_entry_members(e);
    }
}

// A name is below only when the directory is followed by '/' and more. "/c/database/x" and
// "/c/data" itself are outside. A ".." component is refused, while ".." inside a longer component
// such as "..x" or "x.." is allowed.
TEST(RlogFilters, DataDirectoryBounds)
{
    const struct {
        const char *name;
        int below;
    } cases[] = {
        {"/c/data/x", 1},    {"/c/data/a/b", 1},    {"/c/database/x", 0}, {"/c/data", 0},
        {"/c/data/../x", 0}, {"/c/data/a/..", 0},   {"/c/data/..x", 1},   {"/c/data/x..", 1},
        {"/d/data/x", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_below_data_dir(c.name, kData), c.below) << c.name;
    // With no data directory given, every name counts as below.
    EXPECT_EQ(is_below_data_dir("/anything", nullptr), 1);
}

// A rename needs both names. Here the new name is inside and the old one outside: the third
// argument 1 accepts the rename and 0 rejects it. The delete filter looks only at the old name,
// and the audit filter accepts either name.
TEST(RlogFilters, ChangeAndDeleteDecisions)
{
    qdo_rlog_entry e{};
    e.syscall = const_cast<char *>("rename");
    e.success = const_cast<char *>("yes");
    e.fname = const_cast<char *>("/c/data/new");
    unsigned flag = 7;
    // Besides returning 0, the rejection clears flag from 7 to 0.
    EXPECT_EQ(is_changeloggable(&e, kData, 1, 0, &flag), 0) << "a rename with one name";
    EXPECT_EQ(flag, 0u);
    e.orig_fname = const_cast<char *>("/elsewhere/old");
    EXPECT_EQ(is_changeloggable(&e, kData, 1, 0, &flag), 1);
    EXPECT_EQ(is_changeloggable(&e, kData, 0, 0, &flag), 0);
    EXPECT_EQ(is_deleteloggable(&e, kData), 0) << "decided by the old name";
    EXPECT_EQ(is_auditloggable(&e, kData), 1) << "either name";
    e.orig_fname = const_cast<char *>("/c/data/old");
    EXPECT_EQ(is_deleteloggable(&e, kData), 1);
    // A missing success field rejects the entry even though both names are inside.
    e.success = nullptr;
    EXPECT_EQ(is_changeloggable(&e, kData, 1, 0, &flag), 0) << "success missing";
    e.syscall = const_cast<char *>("chmod");
    e.success = const_cast<char *>("yes");
    e.orig_fname = nullptr;
    e.mode = nullptr;
    e.a1 = 0444;
    // A chmod without a mode field is rejected; with mode 0100644 it is accepted and flag becomes
    // 1.
    EXPECT_EQ(is_changeloggable(&e, kData, 1, 0, &flag), 0) << "mode missing";
    e.mode = const_cast<char *>("0100644");
    EXPECT_EQ(is_changeloggable(&e, kData, 0, 0, &flag), 1);
    EXPECT_EQ(flag, 1u);
}

// Replacement scans left to right without overlap, so "aaaa" with "aa"→"b" gives "bb" and "aaa"
// with "aa"→"" leaves "a". A byte above 0x7f in from or to returns -1 and leaves the text as it
// was.
TEST(Escaping, ReplaceAndEscapeTables)
{
    const struct {
        const char *text, *from, *to;
        int rc;
        const char *result;
    } replaces[] = {
        {"a\"b\"", "\"", "\\\"", 0, "a\\\"b\\\""},
        {"aaaa", "aa", "b", 0, "bb"},
        {"aaa", "aa", "", 0, "a"},
        {"plain", "\"", "\\\"", 0, "plain"},
        {"x\xc3\xa9", "\xc3", "e", -1, "x\xc3\xa9"},
        {"x", "x", "\xc3\xa9", -1, "x"},
    };
    for (const auto &c : replaces) {
        // The function takes the text by address and may replace the buffer, so it needs a heap
        // copy and the pointer is freed after the call.
        char *text = strdup(c.text);
        EXPECT_EQ(utf8_single_byte_character_string_replace(&text, c.from, c.to), c.rc) << c.text;
        EXPECT_STREQ(text, c.result);
        free(text);
    }
    // Quote and backslash get a backslash, and newline, 0x7f and 0x01 become lowercase \xNN. A
    // valid two-byte UTF-8 sequence passes through unchanged.
    const struct {
        const char *text, *escaped;
    } escapes[] = {
        {"/a/\"b\"", "/a/\\\"b\\\""},
        {"back\\slash", "back\\\\slash"},
        {"line\nend\x7f\x01", "line\\x0aend\\x7f\\x01"},
        {"caf\xc3\xa9, ok", "caf\xc3\xa9, ok"},
    };
    for (const auto &c : escapes) {
        char *text = strdup(c.text);
        EXPECT_EQ(escape_untrusted_text(&text), 0);
        EXPECT_STREQ(text, c.escaped);
        free(text);
    }
}

// A memory file standing in for an input or an output.
int memory_file() { return memfd_create("output", MFD_CLOEXEC); }

// Seeking to the end gives the byte count and also moves the offset; the resume test reads back
// with pread, so the offset does not matter there.
off_t size_of(int fd) { return lseek(fd, 0, SEEK_END); }

// Wraps a message as the msg of a USER record from the trailmaker executable, which is the form
// the re-queue reader parses.
std::string requeue_record(const std::string &text)
{
    return "type=USER msg=audit(1700000000.000:3): pid=1 uid=0 auid=4294967295 ses=4294967295 msg='" + text +
           ": exe=\"/opt/osprel/vemk/bin/trailmaker\" hostname=? addr=? terminal=? res=success'";
}

// The message is inode:8 hex digits, second field:8 hex digits, the name's byte length, '!', the
// name, then " timeout not expired". The length bounds the name: case 3 keeps a 32-byte name that
// itself contains the suffix. Case 4 counts decoded bytes, 8 + quote, backslash, newline and 0x7f
// = 12.
TEST(Requeue, MessageReader)
{
    const struct {
        std::string text;
        int rc;
        const char *name;
        uint64_t ino;
    } cases[] = {
        {"0000abcd:00000000:9!/c/data/x timeout not expired", 0, "/c/data/x", 0xabcd},
        {"0000abcd:00000000:13!/c/data/a!b:c timeout not expired", 0, "/c/data/a!b:c", 0xabcd},
        {"00000001:00000000:32!/c/data/t timeout not expired: x timeout not expired", 0,
         "/c/data/t timeout not expired: x", 1},
        {"00000001:00000000:12!/c/data/\\\"\\\\\\x0a\\x7f timeout not expired", 0, "/c/data/\"\\\n\x7f", 1},
        {"00000001:00000000:10!/c/data/x timeout not expired", -1, nullptr, 0},
        {"00000001:00000000:8!/c/data/x timeout not expired", -1, nullptr, 0},
        {"00000001:00000000:6!/c/dat timeout not expired", -1, nullptr, 0},
        {"00000001:00000000:9!/c/data/\\q timeout not expired", -1, nullptr, 0},
        {"00000001:00000000:5000!/c/data/x timeout not expired", -1, nullptr, 0},
        {"00000001:0:9!/etc/pass timeout not expired", -1, nullptr, 0},
        {"00000001:00000000:!/c/data/x timeout not expired", -1, nullptr, 0},
        {"type=QDO_EVENT_EXT_X list=1:2:3!/c/data/x timeout not expired", -1, nullptr, 0},
        {"00000001:00000000:9!/c/data/x", -1, nullptr, 0},
    };
    // The failures are a length of 10 or 8 against a 9-byte name, a name outside the data
    // directory, an unknown escape \q, an over-long length, a short second field, an empty length,
    // another kind of message, and a missing suffix.
    for (const auto &c : cases) {
        qdo_rlog_entry e{};
        e.user_msg = strdup(requeue_record(c.text).c_str());
        EXPECT_EQ(update_rlog_entry_from_graceperiod_entry(&e, -1, kData), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_STREQ(e.fname, c.name);
            EXPECT_EQ(e.fname_len, static_cast<int>(strlen(c.name)));
            EXPECT_EQ(e.ino, c.ino);
        }
        free_rlog_entry_members(e);
    }
}

// The longest name a file system takes, every byte of it one that the message writes as four characters, goes
// into the raw log and comes back whole: a re-queue message the audit library refused would lose the document.
TEST(Requeue, TheLongestNameComesBackWhole)
{
    char dir[] = "/tmp/requeue.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string raw_log = std::string(dir) + "/n1.rawlog";
    // Since sizeof kData is 8 with its NUL, 7 + 1 + (PATH_MAX - 9) = PATH_MAX - 1 bytes. For
    // PATH_MAX 4096 that is 4087 newlines, each written as \x0a, so 16348 characters of escapes
    // alone.
    const std::string name = std::string(kData) + "/" + std::string(PATH_MAX - 1 - sizeof kData, '\n');
    ASSERT_EQ(name.size(), static_cast<size_t>(PATH_MAX - 1));
    EXPECT_EQ(add_to_rawlog(name.c_str(), 0xabcd, raw_log.c_str()), 0);
    std::set<std::string> texts = requeue_messages_in(raw_log.c_str());
    // The temporary files go before the asserts, so a failing check leaves nothing behind in /tmp.
    unlink(raw_log.c_str());
    rmdir(dir);
    ASSERT_EQ(texts.size(), 1u);
    qdo_rlog_entry e{};
    e.user_msg = strdup(requeue_record(*texts.begin()).c_str());
    EXPECT_EQ(update_rlog_entry_from_graceperiod_entry(&e, -1, kData), 0);
    // A null name turns into "(none)" so the comparison fails readably instead of building a
    // string from null.
    EXPECT_EQ(e.fname != nullptr ? std::string(e.fname) : "(none)", name);
    EXPECT_EQ(e.ino, 0xabcdu);
    free_rlog_entry_members(e);
}

// A run that goes on after a crash finds the re-queue messages the live raw log holds already, with or without
// the node that names each record, and nothing else.
TEST(Requeue, MessagesInTheLiveLog)
{
    const std::string mine = "0000abcd:00000000:9!/c/data/x timeout not expired";
    const std::string named = "00000001:00000000:9!/c/data/y timeout not expired";
    // Besides the two wanted messages, the log holds a header line, a USER record carrying a
    // different message, a SYSCALL record carrying a re-queue text, and a bare node line. None of
    // these may be returned.
    const std::string log = "### Audit Log Start ###\n" + requeue_record(mine) + "\nnode=n1 " +
                            requeue_record(named) + "\n" + requeue_record("type=QDO_EVENT_EXT_X list=1") +
                            "\ntype=SYSCALL msg=audit(1700000000.000:4): msg='" + mine + ": exe=x'\nnode=n1\n";
    int fd = memory_file();
    ASSERT_EQ(write(fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
    // The /proc path lets the reader open the memory file by name.
    EXPECT_EQ(requeue_messages_in(("/proc/self/fd/" + std::to_string(fd)).c_str()),
              (std::set<std::string>{mine, named}));
    close(fd);
}

// With a 600 s period, a change 700 s ago is past and 500 s ago is not. A change time ahead of now
// also counts as past.
TEST(GracePeriod, TimeTests)
{
    const time_t now = time(nullptr);
    EXPECT_EQ(is_past_graceperiod("f", now - 700, 600), 1);
    EXPECT_EQ(is_past_graceperiod("f", now - 500, 600), 0);
    EXPECT_EQ(is_past_graceperiod("f", now + 1000, 600), 1) << "a change time in the future";
    // 500 s elapsed plus a 1-hour interval, 3600 s, exceeds 600, so it times out before the next
    // scan. Interval 0 and NO_SCAN_INTERVAL both give 0.
    EXPECT_EQ(will_timeout_before_next_scan("f", now - 500, 1, 600), 1);
    EXPECT_EQ(will_timeout_before_next_scan("f", now - 500, 0, 600), 0);
    EXPECT_EQ(will_timeout_before_next_scan("f", now - 500, NO_SCAN_INTERVAL, 600), 0);
    // Hours x 3600 do not wrap at 32 bits.
    EXPECT_EQ(will_timeout_before_next_scan("f", now, 1193047, 4000000000U), 1);
}

// A full cache is not flushed. The next entry that does not fit writes all ENTRY_CACHE_SIZE bytes
// first and then starts the cache with itself.
TEST(EntryCache, AnEntryEndingAtTheLastByteFitsAndTheNextFlushesFirst)
{
    entry_caches_reset();
    int fd = memory_file();
    std::string name(4095 - 14, 'n'); // "%08llx:%08lx:4081!" is 23 bytes; entry 23 + 4081 + NUL = 4105
    qdo_rlog_entry e{};
    e.fname = name.data();
    e.fname_len = static_cast<int>(name.size());
    const int entry_size = 23 + e.fname_len + 1;
    const int entries = ENTRY_CACHE_SIZE / entry_size;
    for (int i = 0; i < entries; i++)
        ASSERT_EQ(generate_clog_entry_from_rlog_entry(&e, fd), 0);
    // Fill the rest exactly with one shorter entry.
    std::string rest(static_cast<size_t>(ENTRY_CACHE_SIZE - entries * entry_size - 24), 'r');
    qdo_rlog_entry last{};
    last.fname = rest.data();
    last.fname_len = static_cast<int>(rest.size());
    ASSERT_EQ(generate_clog_entry_from_rlog_entry(&last, fd), 0);
    EXPECT_EQ(clog_entry_cache.remaining, 0);
    EXPECT_EQ(size_of(fd), 0);
    ASSERT_EQ(generate_clog_entry_from_rlog_entry(&e, fd), 0);
    EXPECT_EQ(size_of(fd), ENTRY_CACHE_SIZE);
    EXPECT_EQ(clog_entry_cache.consumed, entry_size);
    close(fd);
    entry_caches_reset();
}

// Writes to /dev/full fail. The checkpoint returns -1, and the audit-log memory file stays empty
// because the change file is flushed first and its failure stops the audit log.
TEST(EntryCache, AFailedChangeFileKeepsTheAuditLogUnwritten)
{
    entry_caches_reset();
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    int alog = memory_file();
    qdo_rlog_entry e{};
    e.fname = const_cast<char *>("/c/data/x");
    e.fname_len = 9;
    e.syscall = const_cast<char *>("open");
    ASSERT_EQ(generate_clog_entry_from_rlog_entry(&e, full), 0);
    ASSERT_EQ(generate_alog_entry_from_las_entry(&e, alog), 0);
    EXPECT_EQ(entry_caches_checkpoint(0), -1);
    EXPECT_EQ(size_of(alog), 0);
    EXPECT_EQ(generate_alog_entry_from_las_entry(&e, alog), -1) << "nothing more is written";
    close(full);
    close(alog);
    entry_caches_reset();
}

// The records of one event go to the parser together, however they interleave with others: an event is told
// by its stamp and, where the records name one, by their node (the same stamp on two nodes is two events).
// Each comes with the line of its first record.
TEST(RawLogEvents, RecordsOfOneEventGoTogether)
{
    const std::string log = "### Audit Log Start ###\n"
                            "node=n1 type=SYSCALL msg=audit(1700000000.000:5): arch=c000003e syscall=2 success=yes\n"
                            "node=n2 type=SYSCALL msg=audit(1700000000.000:5): arch=c000003e syscall=87 success=yes\n"
                            "node=n1 type=PATH msg=audit(1700000000.000:5): item=0 name=\"/a\" inode=1\n"
                            "type=USER msg=audit(1700000000.000:6): pid=9 uid=0 msg='text: exe=\"/x\"'\n"
                            "node=n2 type=PATH msg=audit(1700000000.000:5): item=0 name=\"/b\" inode=2\n"
                            "node=n1 type=EOE msg=audit(1700000000.000:5): \n"
                            "type=SYSCALL msg=audit(1700000000.000:5): arch=c000003e syscall=2 success=no\n";
    int fd = memory_file();
    ASSERT_EQ(write(fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
    std::vector<std::string> events;
    // For each event the text is node:serial@first line followed by its record type names in
    // order.
    auto describe = [&](auparse_state_t *au, unsigned long long line) {
        const char *node = auparse_get_node(au); // an owned copy
        std::string text = std::string(node != nullptr ? node : "-") + ":" + std::to_string(auparse_get_serial(au)) +
                           "@" + std::to_string(line);
        free(const_cast<char *>(node));
        if (auparse_first_record(au) > 0) {
            do {
                text += std::string(" ") + auparse_get_type_name(au);
            } while (auparse_next_record(au) > 0);
        }
        events.push_back(text);
        return true;
    };
    EXPECT_EQ(for_each_raw_event(("/proc/self/fd/" + std::to_string(fd)).c_str(), describe), 1);
    close(fd);
    EXPECT_EQ(events, (std::vector<std::string>{"n1:5@2 SYSCALL PATH EOE", "n2:5@3 SYSCALL PATH", "-:6@5 USER",
                                                "-:5@8 SYSCALL"}));
}

// A checkpoint's block, cut short at every kind of point, is completed without writing a line twice; when another
// run appended after the cut, the cut line is written again whole after its lines.
TEST(ResumePoint, SettleCompletesTheBlock)
{
    // The block starts at offset 9, after "old line\n". A cut at 13 lands four bytes into "line
    // two", and a cut at 9 lands exactly at the end of "line one".
    const std::string before = "old line\n";
    const std::string block = "line one\nline two\nline three\n";
    const std::string other = "other run\n";
    const struct {
        const char *name;
        size_t written;      // bytes of the block in place
        bool other_appended; // another run appended after them
        std::string expected;
    } cases[] = {
        {"nothing written", 0, false, before + block},
        {"cut inside a line", 13, false, before + block},
        {"cut at a line end", 9, false, before + block},
        {"whole", block.size(), false, before + block},
        {"whole, then another run", block.size(), true, before + block + other},
        {"cut inside a line, then another run", 13, true,
         before + block.substr(0, 13) + other + "line two\nline three\n"},
        {"nothing written, then another run", 0, true, before + other + block},
    };
    for (const auto &c : cases) {
        int fd = memory_file();
        ASSERT_EQ(write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
        ASSERT_EQ(write(fd, block.data(), c.written), static_cast<ssize_t>(c.written));
        if (c.other_appended) {
            ASSERT_EQ(write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
        }
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        resume_point point;
        // Device and inode come from this memory file, so the point names it; alog_at is where the
        // block begins.
        point.alog_dev = st.st_dev;
        point.alog_ino = st.st_ino;
        point.alog_at = static_cast<long long>(before.size());
        point.block = block;
        EXPECT_EQ(resume_point_settle(fd, point), 0) << c.name;
        std::string text(static_cast<size_t>(size_of(fd)), '\0');
        ASSERT_EQ(pread(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        EXPECT_EQ(text, c.expected) << c.name;
        close(fd);
    }
}

} // namespace
