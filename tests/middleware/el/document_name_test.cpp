// Audit records name their document whole, end to end: intake commits documents with names of 4,000 bytes,
// trailmaker turns the raw log into the collection's audit log, and every COMMIT_DOCUMENT_CONFIRM line there
// names the committed document, byte for byte, also when the name needs hex (blanks, quotes, a line end,
// non-ASCII bytes). A name cut short would name another document, one that another user may create.
#include "mw_dorn_helper.h"
#include "trailmaker_env.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

using namespace tm_env;

namespace {

const std::string kIntake = "/opt/osprel/vemk/bin/intake";
const std::string kClog = "/tmp/clog";
const std::string kConfirm = "type=QDO_EVENT_EXT_COMMIT_DOCUMENT_CONFIRM ";
constexpr size_t kNameLength = 4000;
constexpr size_t kComponent = 200; // the length of each directory on the way
constexpr size_t kLongestName = 250; // of the file itself; a file system allows 255

// A path of exactly `length` bytes below `top`: directories of kComponent bytes made of `fill`, then a file
// name of more than kLongestName - kComponent bytes that ends with `tail`. The directories are created.
std::string long_path(const std::string &top, const std::string &fill, const std::string &tail, size_t length)
{
    mkdir(top.c_str(), 0755);
    std::string path = top;
    while (length - path.size() - 1 > kLongestName) {
        std::string dir;
        while (dir.size() < kComponent)
            dir += fill;
        path += "/" + dir.substr(0, kComponent);
        mkdir(path.c_str(), 0755);
    }
    std::string name;
    while (name.size() + tail.size() < length - path.size() - 1)
        name += fill;
    return path + "/" + name.substr(0, length - path.size() - 1 - tail.size()) + tail;
}

int hex_digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The document a path item names: the path itself, or its bytes in upper-case hex. A path is absolute, so
// its first byte is a slash, which no hex text begins with.
std::string named(const std::string &item)
{
    if (item.empty() || item[0] == '/')
        return item;
    std::string bytes;
    for (size_t i = 0; i + 1 < item.size(); i += 2) {
        if (hex_digit(item[i]) < 0 || hex_digit(item[i + 1]) < 0)
            return "(not hex) " + item;
        bytes += static_cast<char>(hex_digit(item[i]) << 4 | hex_digit(item[i + 1]));
    }
    return bytes;
}

// The documents that the CONFIRM events of `text` (a raw log or an audit log) name, in order, where they
// begin with `top`. A retention event's path is its last item.
std::vector<std::string> confirmed(const std::string &text, const std::string &top)
{
    std::vector<std::string> docs;
    for (size_t at = text.find(kConfirm); at != std::string::npos; at = text.find(kConfirm, at + 1)) {
        size_t end = text.find_first_of("\"':\n", at);
        std::string event = text.substr(at, end - at);
        size_t item = event.find(" path=");
        if (item == std::string::npos)
            continue;
        std::string doc = named(event.substr(item + 6));
        if (doc.compare(0, top.size(), top) == 0)
            docs.push_back(doc);
    }
    return docs;
}

// Names of documents as a failure shows them: their length and their last bytes.
std::string shown(const std::vector<std::string> &docs)
{
    std::string text;
    for (const std::string &doc : docs)
        text += "\n  " + std::to_string(doc.size()) + " bytes ending \"" + doc.substr(doc.size() - 24) + "\"";
    return text;
}

int commit(const std::string &doc)
{
    RunResult r = run_capture({kIntake, "FILE", doc, "-r", "60", "-o", kC1});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status;
}

bool immutable(const std::string &doc)
{
    int fd = open(doc.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int on = 0, dorn_error = 0;
    bool known = fd >= 0 && get_immutable(fd, &on, &dorn_error) == 0;
    if (fd >= 0)
        close(fd);
    return known && on != 0;
}

// The collection's audit log after a trailmaker run into a log of its own.
std::string converted(const std::string &name)
{
    const std::string alog = kC1 + "/audit/" + name + ".log";
    TmRun r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 0) << r.err << r.messages;
    return read_file(alog);
}

TEST(DocumentName, LongNamesStandWholeInTheAuditLog)
{
    const struct {
        const char *name;
        std::string fill;
    } kinds[] = {
        {"printable", "abcdefghij-0123456789_"},
        {"hex", "a b\"c'd\\e\nf\xC3\xA9g: exe=\"x\" res=success'h"},
    };
    std::vector<std::string> docs;
    for (const auto &kind : kinds) {
        docs.push_back(long_path(kC1 + "/long-" + kind.name, kind.fill, ".doc", kNameLength));
        ASSERT_EQ(docs.back().size(), kNameLength);
        write_file(docs.back(), kind.name);
        ASSERT_EQ(commit(docs.back()), 0) << kind.name;
    }
    std::string alog = converted("long");
    for (size_t i = 0; i < docs.size(); i++) {
        std::vector<std::string> named = confirmed(alog, kC1 + "/long-" + kinds[i].name);
        EXPECT_TRUE(named == std::vector<std::string>{docs[i]}) << kinds[i].name << ", confirmed:" << shown(named);
    }
    // Each line is one record: the line ends in the names are no line ends of the audit log.
    EXPECT_EQ(count(alog, "\n"), count(alog, "\"N/A\", \"N/A\"\n"));
}

// Two long names that differ only after a point: had a record cut them there, another user could make an
// uncommitted document under the cut name and have the audit log confirm its commit twice.
TEST(DocumentName, ACutNameForgesNoCommit)
{
    const std::string top = kC1 + "/forge";
    const std::string first = long_path(top, "p", "-first", kNameLength);
    const std::string second = first.substr(0, first.size() - 6) + "-other";
    write_file(first, "committed");
    write_file(second, "committed");
    ASSERT_EQ(commit(first), 0);

    // Another user reads the name the raw log gives and makes a document of that name, where there is none.
    std::vector<std::string> in_raw_log = confirmed(read_file(live_log(kC1)), top);
    ASSERT_EQ(in_raw_log.size(), 1u);
    if (!exists(in_raw_log[0]))
        write_file(in_raw_log[0], "never committed");
    ASSERT_EQ(commit(second), 0);

    std::vector<std::string> docs = confirmed(converted("forge"), top);
    EXPECT_TRUE(docs == (std::vector<std::string>{first, second})) << "confirmed:" << shown(docs);
    for (const std::string &doc : docs)
        EXPECT_TRUE(immutable(doc)) << "confirmed but not committed:" << shown({doc});
}

} // namespace
