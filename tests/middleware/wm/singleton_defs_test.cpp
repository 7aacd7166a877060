// Singleton definitions and collection types read through the real XML tools from the definitions file.
#include "mw_paths.h"
#include "singleton_defs.h"
#include "wm_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace wmtest;

namespace {

// One row of the definitions table: inner is set as the content of DEFINITIONS, and the result,
// count and logged message ids are compared with want_rc, want and want_ids.
struct DefsCase {
    const char *name;
    std::string inner; // content of DEFINITIONS
    int want_rc;
    std::vector<std::string> want; // "type/name control inertia load group" per definition
    std::vector<std::string> want_ids;
};

std::string describe(const singleton_def &d)
{
    // For example, singleton("migrator", 2, 2, 1, "/c/m") under standard reads back as
    // "standard/migrator /c/m 2 2 1".
    return std::string(d.collection_type) + "/" + d.name + " " + d.control + " " + std::to_string(d.inertia) + " " +
           std::to_string(d.load) + " " + std::to_string(d.group);
}

TEST(SingletonDefs, Table)
{
    // 1024 characters is too long for the name field; the row using it expects 6406E and -1 rather
    // than a shortened name.
    const std::string long_name(1024, 'n');
    // Failing rows expect a detail id, 6406E for a missing or too long value or 6407E for one that
    // is not a whole int (2147483648 is one past the int range), followed by 6408E. TYPE is
    // matched by case, so "Singleton" components are left out. singleton() without a control
    // argument gives /tmp/ctl.
    const DefsCase cases[] = {
        {"no children", "", 0, {}, {}},
        {"the shipped standard type",
         "<standard>" + singleton("indexer", 0, 3, 0, "/c/i") + component("other", "auditor", "/c/a", nullptr, nullptr, nullptr) +
             singleton("migrator", 2, 2, 1, "/c/m") + "</standard>",
         0,
         {"standard/indexer /c/i 0 3 0", "standard/migrator /c/m 2 2 1"},
         {}},
        {"COMPONENT[1] without TYPE hides the later ones",
         "<t><COMPONENT><NAME>x</NAME></COMPONENT>" + singleton("s", 0, 1, 0) + "</t><u>" + singleton("v", 1, 2, 3) +
             "</u>",
         0,
         {"u/v /tmp/ctl 1 2 3"},
         {}},
        {"Singleton with a capital is another kind",
         "<t>" + component("Singleton", "s", "/c", "0", "1", "0") + "</t>", 0, {}, {}},
        {"a letter after LOAD", "<t>" + component("singleton", "s", "/c", "0", "3a", "0") + "</t>", -1, {},
         {"6407E", "6408E"}},
        {"no CONTROL", "<t>" + component("singleton", "s", nullptr, "0", "3", "0") + "</t>", -1, {},
         {"6406E", "6408E"}},
        {"empty GROUP", "<t>" + component("singleton", "s", "/c", "0", "3", "") + "</t>", -1, {}, {"6407E", "6408E"}},
        {"GROUP beyond an int", "<t>" + component("singleton", "s", "/c", "0", "3", "2147483648") + "</t>", -1, {},
         {"6407E", "6408E"}},
        {"negative values are numbers", "<t>" + singleton("s", -2, -3, -1) + "</t>", 0, {"t/s /tmp/ctl -2 -3 -1"}, {}},
        {"a NAME too long for its field is refused, not cut",
         "<t>" + component("singleton", long_name.c_str(), "/c", "0", "3", "0") + "</t>", -1, {},
         {"6406E", "6408E"}},
        {"one bad singleton fails the whole call",
         "<t>" + singleton("good", 0, 1, 0) + "</t><u>" + component("singleton", "bad", "/c", "x", "1", "0") + "</u>",
         -1, {}, {"6407E", "6408E"}},
    };
    for (const DefsCase &c : cases) {
        set_definitions(c.inner);
        Messages messages;
        // defs starts non-null and count at -1, so a failing call must reset defs itself; a count
        // left at -1 adds no definitions to got.
        singleton_def *defs = reinterpret_cast<singleton_def *>(1);
        int count = -1;
        EXPECT_EQ(get_singleton_definitions(&defs, &count), c.want_rc) << c.name;
        std::vector<std::string> got;
        for (int i = 0; i < count; i++)
            got.push_back(describe(defs[i]));
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(messages.ids(), c.want_ids) << c.name;
        if (c.want_rc != 0) {
            EXPECT_EQ(defs, nullptr) << c.name;
        }
        // This runs on every row; on failure defs is expected to be nullptr, and free of a null
        // pointer does nothing.
        free(defs);
    }
}

TEST(SingletonDefs, SameNameUnderTwoTypesToldApartByType)
{
    set_definitions("<alpha>" + singleton("indexer", 0, 1, 0, "/a") + "</alpha><beta>" +
                    singleton("indexer", 0, 5, 0, "/b") + "</beta>");
    singleton_def *defs = nullptr;
    int count = 0;
    ASSERT_EQ(get_singleton_definitions(&defs, &count), 0);
    ASSERT_EQ(count, 2);
    // Lookups must match on both type and name and return a pointer into the array: a prefix of
    // the name or an unknown type finds nothing, and so does a count of 0.
    EXPECT_EQ(find_singleton_def("beta", "indexer", defs, count), &defs[1]);
    EXPECT_EQ(find_singleton_def("alpha", "indexer", defs, count), &defs[0]);
    EXPECT_EQ(find_singleton_def("gamma", "indexer", defs, count), nullptr);
    EXPECT_EQ(find_singleton_def("alpha", "indexe", defs, count), nullptr);
    EXPECT_EQ(find_singleton_def("alpha", "indexer", defs, 0), nullptr);
    free(defs);
}

TEST(SingletonDefs, EveryTypeNameIsReadHoweverLong)
{
    // 100 types of 15 characters: 1,600 bytes of answer, more than the 1023 a fixed answer would keep.
    std::string inner;
    std::vector<std::string> names;
    for (int i = 0; i < 100; i++) {
        char name[32];
        // Names run from collection_t000 to collection_t099, 15 characters each, followed by
        // "last", and must come back in document order.
        snprintf(name, sizeof name, "collection_t%03d", i);
        names.push_back(name);
        inner += std::string("<") + name + "/>";
    }
    inner += "<last>" + singleton("s", 0, 1, 0) + "</last>";
    names.push_back("last");
    set_definitions(inner);
    char **types = nullptr;
    int count = 0;
    ASSERT_EQ(get_collection_types(&types, &count), 0);
    ASSERT_EQ(count, static_cast<int>(names.size()));
    for (int i = 0; i < count; i++)
        EXPECT_EQ(types[i], names[static_cast<size_t>(i)]);
    free_collection_types(types, count);

    singleton_def *defs = nullptr;
    ASSERT_EQ(get_singleton_definitions(&defs, &count), 0);
    // Only "last" holds a singleton, so exactly one definition is returned.
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(defs[0].collection_type, "last");
    free(defs);
}

TEST(SingletonDefs, UnreadableDefinitionsFile)
{
    // The file stops inside an unclosed element, so it cannot be parsed.
    write_file("/vemk_utility/config/collection_definitions.xml", "<DEFINITIONS><t>");
    Messages messages;
    singleton_def *defs = nullptr;
    int count = 5;
    EXPECT_EQ(get_singleton_definitions(&defs, &count), -1);
    EXPECT_EQ(defs, nullptr);
    // count must be reset to 0 from its starting 5, and the failure is logged twice as 6403E.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"6403E", "6403E"}));
    char *answer = reinterpret_cast<char *>(1);
    // A missing file must fail and reset the non-null answer to nullptr.
    EXPECT_EQ(get_xml_children("DEFINITIONS", "/vemk_utility/config/none.xml", &answer), -1);
    EXPECT_EQ(answer, nullptr);
}

// Every definition as describe() shows it ("failed" when the call fails); *tool_runs is the number of XML
// tool runs the call took.
std::vector<std::string> definitions_now(size_t *tool_runs)
{
    // Runs of every tool whose journal name starts with xq_ are counted before and after the call.
    const size_t before = journal_lines("xq_").size();
    singleton_def *defs = nullptr;
    int count = 0;
    std::vector<std::string> got;
    if (get_singleton_definitions(&defs, &count) != 0)
        got.push_back("failed");
    for (int i = 0; i < count; i++)
        got.push_back(describe(defs[i]));
    free(defs);
    *tool_runs = journal_lines("xq_").size() - before;
    return got;
}

TEST(SingletonDefs, UnchangedDefinitionsAreNotReadAgain)
{
    const std::vector<std::string> want = {"standard/indexer /c/i 0 3 0", "standard/migrator /c/m 2 2 1"};
    forget_walks();
    set_definitions("<standard>" + singleton("indexer", 0, 3, 0, "/c/i") + singleton("migrator", 2, 2, 1, "/c/m") +
                    "</standard>");
    size_t runs = 0;
    EXPECT_EQ(definitions_now(&runs), want);
    EXPECT_GT(runs, 0u);
    EXPECT_EQ(definitions_now(&runs), want);
    EXPECT_EQ(runs, 0u) << "unchanged definitions were read again";

    // A value changed in the memo is no answer; a changed file is read anew.
    const std::string file = walk_memo_file("singleton_definitions");
    std::string record = read_file(file);
    const size_t at = record.find("/c/i");
    ASSERT_NE(at, std::string::npos);
    // at + 3 is the 'i' of "/c/i", so the record then says "/c/x"; the expected answer still says
    // /c/i and needs tool runs, so an altered record is not used.
    record[at + 3] = 'x';
    write_file(file, record);
    EXPECT_EQ(definitions_now(&runs), want);
    EXPECT_GT(runs, 0u);
    set_definitions("<standard>" + singleton("indexer", 0, 4, 0, "/c/i") + "</standard>");
    // After the file itself changes to a single indexer with load 4, the new contents must be
    // read.
    EXPECT_EQ(definitions_now(&runs), std::vector<std::string>{"standard/indexer /c/i 0 4 0"});
    EXPECT_GT(runs, 0u);
    forget_walks();
}

TEST(SingletonDefs, DefinitionsChangedWhileReadAreNotKept)
{
    const std::string before = "<standard>" + singleton("indexer", 0, 3, 0, "/c/i") + "</standard>";
    const std::string during = "<standard>" + singleton("indexer", 0, 7, 0, "/c/i") + "</standard>";
    forget_walks();
    set_definitions(before);
    // xq_kids, the first tool a walk runs, changes the file under the walk.
    write_file("/tmp/during.xml", "<DEFINITIONS>" + during + "</DEFINITIONS>");
    size_t runs = 0;
    {
        // The wrapper copies the "during" definitions over the file, then runs the real xq_kids,
        // so the file changes after the walk has started; the real tool is back once this block
        // ends.
        WrappedTool changing(MW_XQ_KIDS_TOOL, std::string("#!/bin/sh\ncp /tmp/during.xml ") +
                                                  MW_COLLECTION_DEFINITIONS_FILE + "\nexec " +
                                                  WrappedTool::real(MW_XQ_KIDS_TOOL) + " \"$@\"\n");
        // The result of the walk taken during the change is not checked.
        definitions_now(&runs);
    }

    // The file as it was when the walk began: read anew, not taken from what the changed file gave.
    set_definitions(before);
    // With the original file back, the answer must match it and come from new tool runs, so
    // nothing from the disturbed walk was kept as an answer.
    EXPECT_EQ(definitions_now(&runs), std::vector<std::string>{"standard/indexer /c/i 0 3 0"});
    EXPECT_GT(runs, 0u);
    forget_walks();
}

} // namespace
