// The commit-and-apply-policy hand-off to arrival_marshal, run inside the sandbox against its stand-in.
#include "attrfs_handoff.h"
#include "mf_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// The mount of the collection under test; `doc` is created under it, and the journal is expected
// to name it as the first argument of arrival_marshal.
const char kMount[] = "/vemk_collections/c1";

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts entries in /tmp whose names begin with the 26-byte prefix "mf_commitandretain_tmpfile".
// Each match adds the comparison's 0 or 1, so a nonzero result means a change list was left
// behind.
int list_files_in_tmp()
{
    int count = 0;
    DIR *dir = opendir("/tmp");
    while (dirent *entry = readdir(dir))
        count += strncmp(entry->d_name, "mf_commitandretain_tmpfile", 26) == 0;
    closedir(dir);
    return count;
}

// Each entry is the inode in hex padded to at least eight digits, then ":00000000:", then the path
// length in bytes, '!', the path and a newline. For example, "/archive/alpha/doc1.pdf" is 23
// bytes. The inode 0x100000000 needs nine digits and is not cut to eight, and "/d/" plus the five
// bytes after it gives 8.
TEST(Handoff, ChangeListEntryBytes)
{
    struct {
        ino_t inode;
        const char *path;
        const char *entry;
    } cases[] = {
        {0x1a2b, "/archive/alpha/doc1.pdf", "00001a2b:00000000:23!/archive/alpha/doc1.pdf\n"},
        {0x100000000ULL, "/a", "100000000:00000000:2!/a\n"},
        {7, "/d/\xC3\xA9t\xC3\xA9", "00000007:00000000:8!/d/\xC3\xA9t\xC3\xA9\n"},
    };
    for (auto &c : cases) {
        FILE *out = tmpfile();
        ASSERT_EQ(generate_clog_entry(fileno(out), c.path, c.inode), 0);
        rewind(out);
        char text[256] = {};
        fread(text, 1, sizeof text - 1, out);
        fclose(out);
        EXPECT_STREQ(text, c.entry);
    }
    // An unwritable descriptor makes the call return -1.
    EXPECT_EQ(generate_clog_entry(-1, "/a", 1), -1);
}

TEST(Handoff, RunsArrivalMarshalWithTheListAndRemovesIt)
{
    // The space in the name checks that the path is passed through whole.
    std::string doc = std::string(kMount) + "/hand off.txt";
    write_file(doc, "x");
    struct stat st;
    ASSERT_EQ(stat(doc.c_str(), &st), 0);
    ASSERT_EQ(sync_inode(doc.c_str()), 0);
    ino_t inode = 0;
    ASSERT_EQ(get_file_inode(doc.c_str(), &inode), 0);
    EXPECT_EQ(inode, st.st_ino);

    const char *journal = getenv("VEMK_JOURNAL");
    ASSERT_NE(journal, nullptr);
    // Emptying the journal leaves only lines written by the two runs below.
    truncate(journal, 0);
    char mount[] = "/vemk_collections/c1";
    EXPECT_EQ(apply_retention(mount, doc.c_str()), 0);
    setenv("VEMK_ARRIVAL_MARSHAL_STATUS", "1", 1);
    EXPECT_EQ(apply_retention(mount, doc.c_str()), -1);
    unsetenv("VEMK_ARRIVAL_MARSHAL_STATUS");
    // No change list is left in /tmp after either run, including the failed one.
    EXPECT_EQ(list_files_in_tmp(), 0);

    // For this doc, doc.size() is 33, so the expected line is about 77 bytes and fits in 128.
    char entry[128];
    snprintf(entry, sizeof entry, "arrival_marshal:entry\t%08llx:00000000:%zu!%s\n",
             static_cast<unsigned long long>(st.st_ino), doc.size(), doc.c_str());
    std::string text = read_all(journal);
    size_t first = text.find("arrival_marshal\t/vemk_collections/c1\t/tmp/mf_commitandretain_tmpfile");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(entry, first), std::string::npos) << text;
    // A second match after the first one shows that the failing run also handed over its list.
    EXPECT_NE(text.find(entry, text.find(entry) + 1), std::string::npos) << text; // both runs

    EXPECT_EQ(sync_inode("/vemk_collections/c1/missing"), -1);
    EXPECT_EQ(apply_retention(mount, "/vemk_collections/c1/missing"), -1);
    unlink(doc.c_str());
}

} // namespace
