// The helpers that call sibling tools, run inside the sandbox against the installed stand-ins: the node id
// from emit_member_tag and the collection's levels from xq_value, which a process asks again only when the
// file's bytes change.
#include "mw_logging.h"
#include "mw_uniquenodeid.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The collection mount as mw_get_sarvik_logtrace_levels takes it; kCollectionXml is the file below
// it that these tests rewrite before each call.
const char kCollection[] = "/vemk_collections/c1";
const char kCollectionXml[] = "/vemk_collections/c1/utility/config/collection.xml";

struct NodeIdCase {
    const char *name;
    const char *tool_prints; // VEMK_NODE_ID of the stand-in; NULL: it prints nothing and fails
    int size;
    std::string want;
};

// The cases show the shaping rule: runs of blanks, tabs and line ends become one blank, leading
// and trailing ones go, and at most size - 1 bytes are kept before the NUL. For "0123456789" with
// size 5 that leaves "0123"; for "ab    cd" with size 4 the collapsed "ab cd" is cut to "ab ",
// keeping the blank that falls at the cut.
TEST(SiblingTools, NodeId)
{
    const NodeIdCase cases[] = {
        {"one word", "nodeA", 1024, "nodeA"},
        {"words on two lines joined by one blank", "two\nwords", 1024, "two words"},
        {"blanks and tabs collapse", "  a \t b  ", 1024, "a b"},
        {"cut to the buffer", "0123456789", 5, "0123"},
        {"words joined before the cut", "a      b\n\n\nc", 6, "a b c"},
        {"a blank at the cut stays", "ab    cd", 4, "ab "},
        {"tool fails and prints nothing", nullptr, 1024, ""},
    };
    for (const NodeIdCase &c : cases) {
        if (c.tool_prints != nullptr)
            setenv("VEMK_NODE_ID", c.tool_prints, 1);
        else
            unsetenv("VEMK_NODE_ID");
        // Filled with 'x' so that a buffer the call leaves unterminated or untouched reads back as
        // x's and fails the check, instead of passing by chance.
        std::string buf(static_cast<size_t>(c.size), 'x');
        // The call reports 0 even when the tool fails; in that case the buffer holds the empty
        // string.
        EXPECT_EQ(get_uniquenodeid(buf.data(), c.size), 0) << c.name;
        EXPECT_EQ(std::string(buf.c_str()), c.want) << c.name;
    }
}

struct LevelCase {
    const char *name;
    const char *xml; // collection.xml; NULL: no file
    int want_log;
    int want_trc;
};

// Builds a collection.xml with the two level elements. NULL leaves an element out, while an empty
// string gives an empty element.
std::string levels_xml(const char *logging, const char *tracing)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<collection>\n";
    if (logging != nullptr)
        xml += std::string("  <logginglevel>") + logging + "</logginglevel>\n";
    if (tracing != nullptr)
        xml += std::string("  <tracinglevel>") + tracing + "</tracinglevel>\n";
    return xml + "</collection>\n";
}

// Values that are out of range or unreadable fall back to 3. A negative or too large value
// replaces only its own level. A trailing letter, a missing element, an ill-formed file or no file
// at all sets both levels to 3.
TEST(SiblingTools, CollectionLevels)
{
    // The texts live in this array so that the c_str pointers stored in cases stay valid through
    // the loop.
    const std::string xml[] = {
        levels_xml("2", "0"),  levels_xml("9", "4"),   levels_xml("", "1"),  levels_xml("3", "3"),
        levels_xml("-1", "2"), levels_xml("2", "1x"),  levels_xml("2", nullptr), "<collection><logginglevel>",
    };
    const LevelCase cases[] = {
        {"2 and 0 stay", xml[0].c_str(), 2, 0},
        {"above 3 gives 3", xml[1].c_str(), 3, 3},
        {"empty logging level counts as 0", xml[2].c_str(), 0, 1},
        {"3 and 3 stay", xml[3].c_str(), 3, 3},
        {"negative gives 3", xml[4].c_str(), 3, 2},
        {"trailing letter spoils both", xml[5].c_str(), 3, 3},
        {"missing tracing element spoils both", xml[6].c_str(), 3, 3},
        {"ill-formed file", xml[7].c_str(), 3, 3},
        {"no collection.xml", nullptr, 3, 3},
    };
    for (const LevelCase &c : cases) {
        // Removed first so that the no-file case finds none and every other case starts from a
        // fresh file; unlink failing on an absent file does not matter here.
        unlink(kCollectionXml);
        if (c.xml != nullptr)
            std::ofstream(kCollectionXml) << c.xml;
        // Seeded with -1 so that an output the call never writes fails the comparison.
        int log = -1, trc = -1;
        // The function takes a non-const char pointer, hence the cast of the constant mount.
        mw_get_sarvik_logtrace_levels(const_cast<char *>(kCollection), &log, &trc);
        EXPECT_EQ(log, c.want_log) << c.name;
        EXPECT_EQ(trc, c.want_trc) << c.name;
    }
}

// The runs of xq_value journaled so far.
size_t xq_value_runs()
{
    // Counts the lines of the journal named by VEMK_JOURNAL that start with the 9 bytes "xq_value"
    // plus a tab, one line per run. A journal that cannot be opened counts as 0 runs.
    std::ifstream in(getenv("VEMK_JOURNAL"));
    size_t runs = 0;
    for (std::string line; std::getline(in, line);)
        runs += line.compare(0, 9, "xq_value\t") == 0 ? 1 : 0;
    return runs;
}

// Each step writes collection.xml only when its text differs from what is on disk, then checks the
// levels and whether xq_value ran. The keep_times steps restore the earlier access and
// modification times, and their values are as long as before, so the size matches too: the file
// can only be told apart by its bytes. The spoilt steps show that a failed read is remembered as
// well, since unchanged bytes give 3 and 3 again without a run.
TEST(SiblingTools, AFileIsAskedAgainOnlyWhenItsBytesChange)
{
    const struct {
        const char *name;
        const char *logging, *tracing;
        bool keep_times; // the file's times and size stay those of the one before
        int want_log, want_trc;
        bool want_asked;
    } steps[] = {
        {"first read", "1", "2", false, 1, 2, true},
        {"unchanged", "1", "2", false, 1, 2, false},
        {"same size and times, other bytes", "3", "1", true, 3, 1, true},
        {"unchanged again", "3", "1", false, 3, 1, false},
        {"spoilt", "3", "x", true, 3, 3, true},
        {"spoilt, unchanged", "3", "x", false, 3, 3, false},
    };
    // Removed so that the first step really is a first read.
    unlink(kCollectionXml);
    for (const auto &step : steps) {
        // Zeroed because stat fails while no file exists; the first step does not keep times, so
        // the zeros are never applied.
        struct stat before = {};
        stat(kCollectionXml, &before);
        const std::string text = levels_xml(step.logging, step.tracing);
        std::string on_disk;
        if (std::ifstream in{kCollectionXml}) {
            std::ostringstream all;
            all << in.rdbuf();
            on_disk = all.str();
        }
        // Unchanged steps leave the file alone so that its times stay as they are.
        if (text != on_disk) {
            std::ofstream(kCollectionXml) << text;
            if (step.keep_times) {
                // Restores the times read before the write. "1","2" to "3","1" and "3","1" to
                // "3","x" keep the length, so size and times both match the old file.
                const struct timespec times[2] = {before.st_atim, before.st_mtim};
                ASSERT_EQ(utimensat(AT_FDCWD, kCollectionXml, times, 0), 0);
            }
        }
        // Taken right before the call, so any growth after it is a run of xq_value made by this
        // call.
        const size_t runs = xq_value_runs();
        int log = -1, trc = -1;
        mw_get_sarvik_logtrace_levels(const_cast<char *>(kCollection), &log, &trc);
        EXPECT_EQ(log, step.want_log) << step.name;
        EXPECT_EQ(trc, step.want_trc) << step.name;
        EXPECT_EQ(xq_value_runs() > runs, step.want_asked) << step.name;
    }
}

} // namespace
