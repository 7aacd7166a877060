// The field template and metafile parser, the template cache and the field helpers.
#include "QDOMetaFileParser.h"
#include "mf_field_helpers.h"
#include "mf_test_util.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// The template declares _USER_title_ twice. Only the lowercase "externalname" attribute is read,
// so the title's ExternalName is ignored, and _USER_old_ is marked deleted.
const char kTemplate[] = R"(<?xml version="1.0"?>
<fields>
  <_SYSTEM_retained_ field_type="system" type="datetime"/>
  <_EVENT_hold_ field_type="event"/>
  <_USER_author_ field_type="user" type="string" externalname="Writer"/>
  <_USER_title_ field_type="user" type="string" ExternalName="Heading"/>
  <_USER_title_ field_type="user" type="integer"/>
  <_USER_old_ field_type="user" treatasdeleted="true"/>
</fields>
)";

using Fields = std::vector<std::pair<std::string, std::string>>;

// Flattens a list into name/value pairs in list order. A null value becomes "(none)", so it can be
// told apart from an empty one.
Fields names_values(FIELDLIST *list)
{
    Fields out;
    for (; list != nullptr; list = list->next)
        out.emplace_back(list->pField->name, list->pField->value != nullptr ? list->pField->value : "(none)");
    return out;
}

// Each test gets a fresh scratch directory holding kTemplate, which is loaded before the test body
// runs. TearDown calls ReleaseMap so that no test sees a template loaded by an earlier one.
class ParserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeMetaParser(); }
    void SetUp() override
    {
        tmpl_ = dir_.file("metafile.xml");
        write_template(kTemplate);
    }
    void TearDown() override { ReleaseMap(); }

    // Writes the text and calls GetFieldsList so the cache holds this version. The returned list
    // is released at once, because only the load matters here.
    void write_template(const std::string &text)
    {
        write_file(tmpl_, text);
        FIELDLIST *list = nullptr;
        GetFieldsList(tmpl_.c_str(), &list); // loads the new version
        ReleaseFieldsList(list);
    }
    // Returns each template field's name and external name, with "" where none is set.
    Fields template_fields()
    {
        FIELDLIST *list = nullptr;
        EXPECT_EQ(GetFieldsList(tmpl_.c_str(), &list), 0);
        Fields out;
        for (FIELDLIST *n = list; n != nullptr; n = n->next)
            out.emplace_back(n->pField->name, n->pField->externalname ? n->pField->externalname : "");
        ReleaseFieldsList(list);
        return out;
    }

    ScratchDir dir_;
    std::string tmpl_;
};

TEST_F(ParserTest, TemplateListRunsInDescendingOrderFirstDuplicateCountsAttributeNamesAreExact)
{
    // The order is descending by name bytes: U before S before E, then t, o and a. _USER_title_
    // appears only once.
    EXPECT_EQ(template_fields(), (Fields{{"_USER_title_", ""},
                                         {"_USER_old_", ""},
                                         {"_USER_author_", "Writer"},
                                         {"_SYSTEM_retained_", ""},
                                         {"_EVENT_hold_", ""}}));
    FIELDLIST *list = nullptr;
    GetFieldsList(tmpl_.c_str(), &list);
    FIELD *title = get_field_for_name("_USER_title_", list);
    ASSERT_NE(title, nullptr);
    // Template fields carry no value, only their declared attributes.
    EXPECT_STREQ(title->type, "string"); // the first of the two declarations
    EXPECT_EQ(title->value, nullptr);
    ReleaseFieldsList(list);
}

// A body is all of the children of <fields>. The expected fields are listed in the order they
// appear in the returned list.
TEST_F(ParserTest, MetafileCases)
{
    struct Case {
        const char *body; // the children of <fields>
        int rc;
        Fields fields;
    } cases[] = {
        {"<_USER_Writer_>Smith &amp; Sons</_USER_Writer_>", 0, {{"_USER_author_", "Smith & Sons"}}},
        {"<_USER_title_></_USER_title_>", 0, {{"_USER_title_", ""}}},
        {"<_USER_title_><b>x</b></_USER_title_>", MF_PARSE_CONVERT, {}},
        {"<_USER_author_>x</_USER_author_>", MF_PARSE_MISMATCH, {}},
        {"<_USER_nope_>x</_USER_nope_><_USER_title_>t</_USER_title_>", MF_PARSE_MISMATCH, {{"_USER_title_", "t"}}},
        {"<_EVENT_hold_>a</_EVENT_hold_><_EVENT_hold_>b</_EVENT_hold_>", 0,
         {{"_EVENT_hold_", "b"}, {"_EVENT_hold_", "a"}}},
        {"<_USER_old_>x</_USER_old_>", MF_PARSE_MISMATCH, {}},
        {"<_USER_title_><fields/></_USER_title_>", MF_PARSE_FIELDS_ELEMENT, {}},
        {"<_USER_title_>x</_USER_titl>", MF_PARSE_SYNTAX, {}},
        {"<_SYSTEM_retained_>2009-05-04T12:00:00+0000</_SYSTEM_retained_>", 0,
         {{"_SYSTEM_retained_", "2009-05-04T12:00:00+0000"}}},
    };
    for (const Case &c : cases) {
        // Each body is wrapped in an XML declaration and a single fields root.
        std::string text = std::string("<?xml version=\"1.0\"?>\n<fields>") + c.body + "</fields>\n";
        FIELDLIST *list = nullptr;
        EXPECT_EQ(ParseMetaBuffer(text.data(), &list), c.rc) << c.body;
        EXPECT_EQ(names_values(list), c.fields) << c.body;
        ReleaseFieldsList(list);
    }
}

// A document needs exactly one fields element. Any DOCTYPE is a syntax error, whether it declares
// an internal entity, an external subset or an external entity, and no list is returned in any of
// these cases.
TEST_F(ParserTest, RefusesDocumentsWithoutOneFieldsElementAndAnyDoctype)
{
    const char *texts[] = {
        "<other/>",
        "<a><fields/><fields/></a>",
        "<!DOCTYPE fields [<!ENTITY x \"y\">]><fields><_USER_title_>&x;</_USER_title_></fields>",
        "<!DOCTYPE fields SYSTEM \"/etc/passwd\"><fields/>",
        "<!DOCTYPE fields [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><fields><_USER_title_>&x;</_USER_title_></fields>",
    };
    int expected[] = {MF_PARSE_FIELDS_ELEMENT, MF_PARSE_FIELDS_ELEMENT, MF_PARSE_SYNTAX, MF_PARSE_SYNTAX,
                      MF_PARSE_SYNTAX};
    for (size_t i = 0; i < std::size(texts); i++) {
        std::string text = texts[i];
        FIELDLIST *list = nullptr;
        EXPECT_EQ(ParseMetaBuffer(text.data(), &list), expected[i]) << text;
        EXPECT_EQ(list, nullptr) << text;
    }
}

// Non-ASCII UTF-8 bytes come back as the same bytes. A file that cannot be read is reported as a
// syntax error.
TEST_F(ParserTest, ParsesAFileAndConvertsNonAsciiText)
{
    std::string path = dir_.file("staged");
    write_file(path, "<fields><_USER_title_>Gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC</_USER_title_></fields>");
    FIELDLIST *list = nullptr;
    EXPECT_EQ(ParseMetaFile(path.c_str(), &list), 0);
    EXPECT_EQ(names_values(list), (Fields{{"_USER_title_", "Gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC"}}));
    ReleaseFieldsList(list);
    EXPECT_EQ(ParseMetaFile(dir_.file("missing").c_str(), &list), MF_PARSE_SYNTAX);
}

TEST_F(ParserTest, TemplateReloadFollowsTheFileVersion)
{
    const std::string one = "<fields><_USER_a_ field_type=\"user\"/></fields>";
    // Because both texts are the same size, the size alone cannot show that the template changed.
    const std::string other = "<fields><_USER_b_ field_type=\"user\"/></fields>"; // same size as one
    write_template(one);
    ASSERT_EQ(template_fields(), (Fields{{"_USER_a_", ""}}));

    // Same size, written within the same second: the nanoseconds tell the versions apart.
    write_file(tmpl_, other);
    EXPECT_EQ(template_fields(), (Fields{{"_USER_b_", ""}}));

    // An older copy put back is a new version too.
    struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    write_file(tmpl_, one);
    ASSERT_EQ(utimensat(AT_FDCWD, tmpl_.c_str(), old_times, 0), 0);
    EXPECT_EQ(template_fields(), (Fields{{"_USER_a_", ""}}));
    // Another text of the same size given back that modification time: the change time tells.
    write_file(tmpl_, other);
    ASSERT_EQ(utimensat(AT_FDCWD, tmpl_.c_str(), old_times, 0), 0);
    EXPECT_EQ(template_fields(), (Fields{{"_USER_b_", ""}}));

    // Invalid XML keeps the fields in use; a template without "fields" empties them.
    write_file(tmpl_, "<fields><_USER_zz_></fields>");
    EXPECT_EQ(template_fields(), (Fields{{"_USER_b_", ""}}));
    // After the template is emptied, _USER_a_, which was once declared, is also a mismatch.
    write_file(tmpl_, "<nofields/>");
    EXPECT_EQ(template_fields(), Fields{});
    std::string metafile = "<fields><_USER_a_>x</_USER_a_></fields>";
    FIELDLIST *list = nullptr;
    EXPECT_EQ(ParseMetaBuffer(metafile.data(), &list), MF_PARSE_MISMATCH);
    ReleaseFieldsList(list);
}

// Loads the template shipped in the source tree. Every system and event field must be present with
// the right field_type, and the user fields must use exactly these five types.
TEST_F(ParserTest, DefaultTemplateDeclaresEverySystemAndEventField)
{
    std::ifstream in(std::string(getenv("VEMK_SOURCE_DIR")) + "/config/metafile.xml");
    std::stringstream text;
    text << in.rdbuf();
    write_template(text.str());
    FIELDLIST *list = nullptr;
    GetFieldsList(tmpl_.c_str(), &list);
    const char *system[] = {"_SYSTEM_minimumRetention_", "_SYSTEM_eventDuration_", "_SYSTEM_serviceClass_",
                            "_SYSTEM_md5Checksum_",      "_SYSTEM_retained_",      "_SYSTEM_ingestError_",
                            "_SYSTEM_indexError_",       "_SYSTEM_currentHolds_"};
    const char *event[] = {"_EVENT_commit_",       "_EVENT_commit_and_applypolicy_", "_EVENT_setRetention_",
                           "_EVENT_setEventRetention_", "_EVENT_triggerEvent_", "_EVENT_hold_",
                           "_EVENT_release_",      "_EVENT_setServiceClass_"};
    for (const char *name : system) {
        FIELD *f = get_field_for_name(name, list);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_STREQ(f->field_type, "system") << name;
    }
    for (const char *name : event) {
        FIELD *f = get_field_for_name(name, list);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_STREQ(f->field_type, "event") << name;
    }
    std::set<std::string> user_types;
    for (FIELDLIST *n = list; n != nullptr; n = n->next)
        if (n->pField->field_type && strcmp(n->pField->field_type, "user") == 0 && n->pField->type)
            user_types.insert(n->pField->type);
    EXPECT_EQ(user_types, (std::set<std::string>{"boolean", "datetime", "double", "integer", "string"}));
    ReleaseFieldsList(list);
}

// Every version has three fields, so a reader counting any other number has seen a half-loaded
// template. The template starts at versions[1] and the loop begins with versions[0], so every
// write is a change. Each reader builds its list from the cache, not from the file.
TEST_F(ParserTest, ReadersSeeAWholeTemplateWhileItIsReloaded)
{
    const std::string versions[] = {
        "<fields><_USER_a_ field_type=\"user\"/><_USER_b_ field_type=\"user\"/><_USER_c_ field_type=\"user\"/></fields>",
        "<fields><_USER_a_ field_type=\"user\" type=\"integer\"/><_USER_b_ field_type=\"user\"/>"
        "<_USER_c_ field_type=\"user\"/></fields>",
    };
    write_template(versions[1]);
    std::atomic<bool> done{false};
    std::atomic<int> partial{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; r++) {
        readers.emplace_back([&] {
            while (!done) {
                FIELDLIST *list = nullptr;
                BuildFieldsFromMap(&list);
                int n = 0;
                for (FIELDLIST *f = list; f != nullptr; f = f->next)
                    n++;
                partial += n != 3;
                ReleaseFieldsList(list);
            }
        });
    }
    for (int i = 0; i < 100; i++)
        write_template(versions[i % 2]);
    done = true;
    for (auto &r : readers)
        r.join();
    EXPECT_EQ(partial.load(), 0);
}

// A list built by hand, with no template involved: author has an external name, and gone is marked
// deleted.
TEST(FieldHelpers, LookupsAndExternalNames)
{
    FIELD author = {};
    author.name = const_cast<char *>("_USER_author_");
    author.externalname = const_cast<char *>("Writer");
    FIELD gone = {};
    gone.name = const_cast<char *>("_USER_gone_");
    gone.treatasdeleted = const_cast<char *>("true");
    FIELDLIST second = {&gone, nullptr};
    FIELDLIST list = {&author, &second};

    EXPECT_EQ(get_field_for_name("_USER_gone_", &list), &gone);
    // Name lookups are case-sensitive.
    EXPECT_EQ(get_field_for_name("_USER_Gone_", &list), nullptr);
    EXPECT_EQ(is_deleted_field("_USER_gone_", &list), 1);
    EXPECT_EQ(is_deleted_field("_USER_author_", &list), 0);
    EXPECT_EQ(is_field_in_list(&gone, &list), 1);

    struct {
        const char *name;
        const char *external;
    } cases[] = {{"_USER_author_", "Writer"}, {"_USER_gone_", "gone"}, {"_USER_other_", "other"}};
    for (auto &c : cases) {
        char *external = nullptr;
        ASSERT_EQ(get_external_name(&external, c.name, &list), 0);
        EXPECT_STREQ(external, c.external);
        free(external);
    }
}

TEST(FieldHelpers, ReplacementAndEscaping)
{
    struct {
        const char *source, *pattern, *replacement, *expected;
    } cases[] = {
        {"a&b&&c", "&", "&amp;", "a&amp;b&amp;&amp;c"},
        {"aaa", "aa", "a", "aa"},
        {"", "x", "y", ""},
        {"abc", "abc", "", ""},
    };
    for (auto &c : cases) {
        char *out = strrplc(c.source, c.pattern, c.replacement);
        EXPECT_STREQ(out, c.expected) << c.source;
        free(out);
    }
    // An empty pattern and a null source both return null.
    EXPECT_EQ(strrplc("a", "", "b"), nullptr);
    EXPECT_EQ(strrplc(nullptr, "a", "b"), nullptr);
    char *encoded = xmlStringEncode("R&D <x> \"q\" '&lt;'");
    // &, < and > are escaped but quotes are not, and an entity already present is escaped again.
    EXPECT_STREQ(encoded, "R&amp;D &lt;x&gt; \"q\" '&amp;lt;'");
    free(encoded);
    EXPECT_EQ(xmlStringEncode(nullptr), nullptr);
}

TEST(ValueChecks, TypesDatesAndNumbers)
{
    struct {
        const char *type, *value;
        int rc;
    } cases[] = {
        {"string", "", 0},           {nullptr, "", 0},           {"other", "", -1},       {"other", "x", 0},
        {"boolean", "true", 0},      {"BOOLEAN", "false", 0},    {"boolean", "True", -1}, {"boolean", "", -1},
        {"integer", " -42", 0},      {"integer", "+7", 0},       {"integer", "4x", -1},   {"integer", "", -1},
        {"integer", "99999999999999999999", -1},                 {"double", "1.5e3", 0},  {"double", "-inf", 0},
        {"double", "NaN", -1},       {"double", "Infinity", -1}, {"double", "1e999", -1}, {"double", "1.5x", -1},
        {"datetime", "2009-05-04T12:00:00Z", 0},                 {"datetime", "2009-05-04T12:00:00.250Z", 0},
        {"datetime", "2009-5-4T1:2:3Z", 0},                      {"datetime", "2009-05-04T12:00:00+02:00", -1},
        {"datetime", "2009-05-04 12:00:00Z", -1},                {"datetime", "2009-05-04T12:00:00.25Z", -1},
        {"datetime", "2009-05-04T12:00:00", -1},
    };
    for (auto &c : cases) {
        FIELD field = {};
        field.type = const_cast<char *>(c.type);
        field.value = const_cast<char *>(c.value);
        EXPECT_EQ(enforce_types(&field), c.rc) << (c.type ? c.type : "(none)") << " " << c.value;
    }
    // isNumeric accepts only digits and whitespace, so an empty string passes, while a sign or
    // null does not.
    EXPECT_EQ(isNumeric("12 34\n"), 1);
    EXPECT_EQ(isNumeric(""), 1);
    EXPECT_EQ(isNumeric("-5"), 0);
    EXPECT_EQ(isNumeric(nullptr), 0);
}

} // namespace
