// intake's policy list reader and the SHOW-text parse, with a recording dispatch in place of the ingestion:
// which records become entries, with which values and settings, and which messages the others give.
#include "intake.h"
#include "retention.h"
#include "rm_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Seen {
    entry_t entry;
    int reapply, normal, autocommit, timeout, protect;
};
std::vector<Seen> g_seen;

} // namespace

// The dispatch of the program, replaced: records what it is handed and with which settings.
int manage_file_entry(entry_t *entry)
{
    g_seen.push_back({*entry, g_reapply_policy, b_is_normal_ingestion, g_implicit_commit, g_commit_timeout,
                      g_commitandretainonly});
    return 0;
}

namespace {

const char kList[] = "/tmp/intake_reader_test.list";

class Reader : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        snprintf(g_coll_mount, sizeof g_coll_mount, "%s", rmtest::kMount);
        g_implicit_commit = 1;
        g_commit_timeout = 0;
        g_reapply_policy = 0;
        g_commitandretainonly = 0;
        b_is_normal_ingestion = 1;
        g_show_usage_error = 0;
    }

    // Reads text as a list file; returns read_file's result.
    static int read(const std::string &text)
    {
        std::ofstream(kList, std::ios::binary | std::ios::trunc) << text;
        return read_file(kList, process_filelist_chunk);
    }
};

struct RecordCase {
    const char *name;
    std::string record;
    std::vector<std::string> ids; // messages, in order
    bool dispatched;
    int action;
    time_t tm_duration;
    std::string path;
    bool usage_error;
};

TEST_F(Reader, RecordsBecomeEntriesOrAreReportedAndSkipped)
{
    const std::string forty_words = [] {
        std::string s;
        for (int i = 0; i < 39; ++i)
            s += "-f ";
        return s;
    }();
    const RecordCase cases[] = {
        {"retention and class", "12 3 0 -r 3600 -n gold -- /c/d", {}, true, 0x5, 3600, "/c/d", false},
        {"path escapes", "1 1 0 -r 1 -- /a\\\\b\\nc\\td\\", {}, true, 0x1, 1, "/a\\b\nc\\td\\", false},
        {"form words are options' operands", "1 1 0 TEST -r 1 -- /p", {}, true, 0x1, 1, "/p", false},
        {"run's own mount", "1 1 0 -o /vemk_collections/c1 -r 1 -- /p", {}, true, 0x1, 1, "/p", false},
        {"duration out of range", "1 1 0 -r 99999999999999999999 -- /p", {"1001W"}, true, 0x1, LLONG_MAX, "/p",
         false},
        {"39 words", "1 1 0 " + forty_words + "-- /p", {}, true, 0x8, -2, "/p", false},
        {"40 words", "1 1 0 " + forty_words + "-f -- /p", {"1604E"}, false, 0, 0, "", false},
        {"SHOW text over 2047 characters", "1 1 0 -r 1 -h " + std::string(2040, 'h') + " -- /p", {"1604E"}, false,
         0, 0, "", false},
        {"empty SHOW text", "5 7 0  -- /p", {"1606E", "1604E"}, false, 0, 0, "", false},
        {"duration not a number", "5 7 0 -r abc -- /p", {"1608E", "1605E", "1604E"}, false, 0, 0, "", false},
        {"duration with text after it", "5 7 0 -r 7y -- /p", {"1608E", "1605E", "1604E"}, false, 0, 0, "", false},
        {"event duration not a number", "5 7 0 -e x -- /p", {"1609E", "1605E", "1604E"}, false, 0, 0, "", false},
        {"another mount", "5 7 0 -o /vemk_collections/c2 -r 1 -- /p", {"1605E", "1604E"}, false, 0, 0, "", false},
        {"invalid autocommit", "5 7 0 -a 2 -r 1 -- /p", {"1605E", "1604E"}, false, 0, 0, "", true},
        {"timeout overflowing seconds", "5 7 0 -i 35791395 -r 1 -- /p", {"1605E", "1604E"}, false, 0, 0, "", true},
        {"unknown option", "5 7 0 -q -r 1 -- /p", {"1605E", "1604E"}, false, 0, 0, "", true},
        {"version in a record", "5 7 0 -v -r 1 -- /p", {"1605E", "1604E"}, false, 0, 0, "", true},
        {"no action", "5 7 0 -b -- /p", {"1606E", "1604E"}, false, 0, 0, "", true},
        {"generation of 32 bits", "5 4294967296 0 -r 1 -- /p", {"1604E"}, false, 0, 0, "", false},
        {"inode of 64 bits", "18446744073709551616 1 0 -r 1 -- /p", {"1604E"}, false, 0, 0, "", false},
        {"no separator", "5 7 0 -r 1 /p", {"1604E"}, false, 0, 0, "", false},
        {"too few blanks", "5 7", {"1604E"}, false, 0, 0, "", false},
        {"empty line", "", {"1604E"}, false, 0, 0, "", false},
        {"NUL byte in the path", std::string("5 7 0 -r 1 -- /b") + '\0' + "c", {"1604E"}, false, 0, 0, "", false},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        rmtest::Messages messages;
        EXPECT_EQ(read(c.record + "\n"), 0);
        EXPECT_EQ(messages.ids(), c.ids);
        EXPECT_EQ(g_show_usage_error, c.usage_error ? 1 : 0);
        ASSERT_EQ(g_seen.size(), c.dispatched ? 1u : 0u);
        if (!c.dispatched)
            continue;
        const entry_t &e = g_seen[0].entry;
        EXPECT_EQ(e.opts.action, c.action);
        EXPECT_EQ(e.opts.tm_duration, c.tm_duration);
        EXPECT_EQ(e.opts.tm_epoch, 0);
        EXPECT_EQ(e.opts.ev_duration, -1);
        EXPECT_EQ(e.path, c.path);
    }
}

TEST_F(Reader, FieldsKeepTheirValuesAndSizes)
{
    ASSERT_EQ(read("18446744073709551615 4294967295 0 -r 60 -n gold -h " + std::string(130, 'h') +
                   " -- /p\n"),
              0);
    ASSERT_EQ(g_seen.size(), 1u);
    const entry_t &e = g_seen[0].entry;
    EXPECT_EQ(e.inode_num, UINT64_MAX);
    EXPECT_EQ(static_cast<uint32_t>(e.gen_num), 4294967295u);
    EXPECT_STREQ(e.opts_str, ("-r 60 -n gold -h " + std::string(130, 'h')).c_str());
    EXPECT_EQ(std::string(e.opts.holdname), std::string(120, 'h'));
    EXPECT_STREQ(e.opts.classname, "gold");
}

// A SHOW text's run-wide options are never reset: they hold for its record and every later one, also when
// the record that set them is refused later in its parse.
TEST_F(Reader, ShowSettingsHoldForLaterRecords)
{
    rmtest::Messages messages;
    ASSERT_EQ(read("1 1 0 -r 1 -- /a\n"
                   "2 1 0 -r 1 -a 0 -i 5 -s protect -d3 -l 0 -- /b\n"
                   "3 1 0 -b -r abc -- /refused\n"
                   "4 1 0 -r 1 -- /c\n"),
              0);
    ASSERT_EQ(g_seen.size(), 3u);
    struct Want {
        int reapply, normal, autocommit, timeout, protect;
    } want[] = {{0, 1, 1, 0, 0}, {0, 1, 0, 300, 1}, {1, 0, 0, 300, 1}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_seen[i].reapply, want[i].reapply);
        EXPECT_EQ(g_seen[i].normal, want[i].normal);
        EXPECT_EQ(g_seen[i].autocommit, want[i].autocommit);
        EXPECT_EQ(g_seen[i].timeout, want[i].timeout);
        EXPECT_EQ(g_seen[i].protect, want[i].protect);
    }
    EXPECT_EQ(g_reapply_policy, 1);
    EXPECT_EQ(b_is_normal_ingestion, 0);
}

// A refused record's -b holds at once, also when no record is parsed after it to carry the setting on: the
// index list's hand-over after the last record asks for re-indexing by the flag the retention services read.
TEST_F(Reader, RefusedReapplyInTheLastRecordHoldsForTheHandOver)
{
    rmtest::Messages messages;
    ASSERT_EQ(read("1 1 0 -r 1 -- /a\n"
                   "2 1 0 -b -r abc -- /refused\n"),
              0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].reapply, 0);
    EXPECT_EQ(g_reapply_policy, 1);
    EXPECT_EQ(b_is_normal_ingestion, 0);
}

// Records are cut from 8 KiB chunks: one across a chunk boundary is read once and whole; one longer than a
// record may be is reported and skipped to its newline, within a chunk or across chunks; a last line
// without newline is not a record.
TEST_F(Reader, ChunksRecordsAndTheirLimits)
{
    auto record = [](int inode, size_t length) {
        std::string head = std::to_string(inode) + " 1 0 -r 1 -- /";
        return head + std::string(length - head.size(), 'p') + "\n";
    };
    std::string text = record(1, 4000) + record(8, 4096) + record(2, 1000); // the third crosses offset 8192
    text += record(3, 6000) + record(4, 100) + record(5, 20000) + record(6, 4096) + "7 1 0 -r 1 -- /last";
    rmtest::Messages messages;
    ASSERT_EQ(read(text), 0);
    std::vector<uint64_t> inodes;
    for (const Seen &s : g_seen)
        inodes.push_back(s.entry.inode_num);
    EXPECT_EQ(inodes, (std::vector<uint64_t>{1, 8, 2, 4, 6}));
    EXPECT_EQ(g_seen[2].entry.path, "/" + std::string(1000 - 15, 'p'));
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"1604E", "1604E"}));

    g_seen.clear();
    EXPECT_EQ(read(""), 0);
    EXPECT_TRUE(g_seen.empty());
    rmtest::Messages missing;
    EXPECT_EQ(read_file("/tmp/intake_reader_test.none", process_filelist_chunk), -1);
    EXPECT_EQ(missing.ids(), std::vector<std::string>{"1600E"});
}

// A record that begins 0 to 3 bytes before or after the end of the first 8 KiB read: the bytes of it that
// the first read holds are carried over, however few, and the record is read whole.
TEST_F(Reader, RecordStartingAroundTheChunkBoundary)
{
    auto filler = [](int inode, size_t length) { // a record of length bytes, its newline included
        std::string head = std::to_string(inode) + " 1 0 -r 1 -- /";
        return head + std::string(length - head.size() - 1, 'f') + "\n";
    };
    for (const std::string record : {"123 1 0 -r 1 -- /x", "7 1 0 -r 1 -- /y"}) {
        for (int shift = -3; shift <= 3; ++shift) {
            SCOPED_TRACE(record + " at 8192" + (shift >= 0 ? "+" : "") + std::to_string(shift));
            SetUp();
            rmtest::Messages messages;
            const size_t start = static_cast<size_t>(INTAKE_READ_CHUNK + shift);
            ASSERT_EQ(read(filler(1, 4000) + filler(2, 3000) + filler(3, start - 7000) + record + "\n" +
                           "5 1 0 -r 1 -- /z\n"),
                      0);
            EXPECT_EQ(messages.ids(), std::vector<std::string>{});
            ASSERT_EQ(g_seen.size(), 5u);
            EXPECT_EQ(g_seen[3].entry.inode_num, std::stoull(record));
            EXPECT_EQ(g_seen[3].entry.path, record.substr(record.find('/')));
            EXPECT_STREQ(g_seen[4].entry.path, "/z");
        }
    }
}

} // namespace
