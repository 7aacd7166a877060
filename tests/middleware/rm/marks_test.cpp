// Checksums, ingestion marks, re-index requests and the getters of a document's attributes.
#include "mw_indexing_helper.h"
#include "open_pause.h"
#include "retention.h"
#include "retention_int_xattr.h"
#include "rm_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

using namespace rmtest;

namespace {

// Runs the system md5sum tool on path and returns the first 32 characters of its output, the hex
// digest, to compare with the library's own checksum; it returns an empty string when the tool
// cannot be started or prints fewer than 32 characters.
std::string md5sum_of(const std::string &path)
{
    FILE *p = popen(("md5sum '" + path + "'").c_str(), "r");
    // Zero-filled 33 bytes, so the 32 digits read are always followed by a terminator.
    char out[33] = {};
    if (p == nullptr || fread(out, 1, 32, p) != 32)
        out[0] = '\0';
    if (p != nullptr)
        pclose(p);
    return out;
}

} // namespace

TEST(Marks, Checksum)
{
    std::string dir = test_dir("marks_md5");
    // Empty, and larger than one read piece with a tail.
    for (const std::string &content : {std::string(), std::string(65536 * 3 + 17, 'q')}) {
        std::string doc = make_doc(dir, "doc" + std::to_string(content.size()), 0644, content);
        // Seeded with "x" so the next check proves getMd5sum clears the buffer when no checksum is
        // stored, rather than leaving it as it was.
        char md5[MD5SUM_BUF_SIZE] = "x";
        EXPECT_EQ(getMd5sum(doc.c_str(), md5), 1);
        EXPECT_STREQ(md5, "");
        int status = -1;
        EXPECT_EQ(getMd5sumStatus(const_cast<char *>(doc.c_str()), &status), 0);
        EXPECT_EQ(status, 0);
        // setMd5sum computes and stores the checksum; afterwards the stored value must match
        // md5sum's digest of the same content, both for the empty document and for the one of
        // 65536 * 3 + 17 = 196625 bytes.
        EXPECT_EQ(setMd5sum(kMount, const_cast<char *>(doc.c_str())), 0);
        EXPECT_EQ(getMd5sum(doc.c_str(), md5), 0);
        EXPECT_EQ(md5, md5sum_of(doc));
        EXPECT_EQ(getMd5sumStatus(const_cast<char *>(doc.c_str()), &status), 0);
        EXPECT_EQ(status, 1);
    }
}

// The checksum is written on the file that was read, whatever its name names by then: a name turned into a
// link to another file between the open and the mark leaves that file without a checksum.
TEST(Marks, ChecksumMarksTheFileItRead)
{
    std::string dir = test_dir("marks_md5_swap");
    std::string doc = make_doc(dir, "doc", 0644, "the content that was read");
    std::string other = make_doc(dir, "other", 0644, "another file's content");
    std::string read_one = dir + "/doc.read";
    {
        // Runs while setMd5sum's open of doc is held: doc moves to doc.read and its name becomes a
        // relative link to other, so the name points elsewhere by the time the checksum is
        // written.
        OpenPause pause(doc, [&] {
            EXPECT_EQ(rename(doc.c_str(), read_one.c_str()), 0);
            EXPECT_EQ(symlink("other", doc.c_str()), 0);
        });
        // Without the watch the swap could not happen at the right moment, so the test stops here
        // rather than pass by chance.
        ASSERT_TRUE(pause.armed());
        EXPECT_EQ(setMd5sum(kMount, const_cast<char *>(doc.c_str())), 0);
        EXPECT_TRUE(pause.fired());
    }
    // An empty hex string means other carries no checksum attribute, while the file that was read,
    // now doc.read, holds the digest of its own content.
    EXPECT_EQ(xattr_hex(other, XATTR_RM_MD5SUM), "");
    char md5[MD5SUM_BUF_SIZE] = "";
    EXPECT_EQ(getMd5sum(read_one.c_str(), md5), 0);
    EXPECT_EQ(md5, md5sum_of(read_one));
}

TEST(Marks, IngestionMarks)
{
    std::string doc = make_doc(test_dir("marks"), "doc");
    char *p = const_cast<char *>(doc.c_str());
    // Seeded with "x" again: getRetainTime must return 1 and clear the text for a document never
    // marked retained.
    char text[RETAINED_BUF_SIZE] = "x";
    EXPECT_EQ(getRetainTime(doc.c_str(), text), 1);
    EXPECT_STREQ(text, "");
    // setRetained stores the retention time as 19 characters of text, which getRetainTime then
    // returns with 0, and the retained status reads 1.
    EXPECT_EQ(setRetained(kMount, p), 0);
    EXPECT_EQ(getRetainTime(doc.c_str(), text), 0);
    EXPECT_EQ(strlen(text), 19u);
    int retained = 0;
    EXPECT_EQ(getRetainedStatus(p, &retained), 0);
    EXPECT_EQ(retained, 1);

    Messages messages;
    // Removing a reapply mark that was never set fails with -1 and logs exactly one message, with
    // this id, which Messages collects from its construction on.
    EXPECT_EQ(removeReapply(kMount, p), -1); // not set
    EXPECT_EQ(messages.ids(), (std::vector<std::string>{"2641E"}));
    EXPECT_EQ(setReapply(kMount, p), 0);
    // xattr_hex gives "0x" and two hex digits per byte, so 2 + 2 * 19 = 40 characters means the
    // reapply mark holds 19 bytes, the length of the retention time text.
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_REAPPLY).size(), 2 + 2 * 19u);
    EXPECT_EQ(removeReapply(kMount, p), 0);

    int status = 7;
    // With no ingest error stored, getRMingesterror returns 1 and overwrites the seeded 7 with 0.
    EXPECT_EQ(getRMingesterror(doc.c_str(), &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(setIngestError(kMount, p, 0), 0);
    // The error is stored as decimal text: 0 as the single byte 0x30, -1 as the two bytes 0x2d
    // 0x31, which reads back as -1.
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_INGESTERROR), "0x30");
    EXPECT_EQ(setIngestError(kMount, p, -1), 0);
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_INGESTERROR), "0x2d31");
    EXPECT_EQ(getRMingesterror(doc.c_str(), &status), 0);
    EXPECT_EQ(status, -1);

    int index_error = 7;
    // Same rule for the index error: 1 and 0 while the attribute is absent; once the text "42" is
    // written directly it reads back as 42 with 0.
    EXPECT_EQ(getINerror(doc.c_str(), &index_error), 1);
    EXPECT_EQ(index_error, 0);
    ASSERT_EQ(setxattr(doc.c_str(), XATTR_IN_ERROR, "42", 2, 0), 0);
    EXPECT_EQ(getINerror(doc.c_str(), &index_error), 0);
    EXPECT_EQ(index_error, 42);
}

TEST(Marks, ReindexAndAttributeList)
{
    std::string dir = test_dir("marks_index");
    std::string doc = make_doc(dir, "doc");
    // A non-null seed, so the check below shows getXAttrList itself sets names to nullptr when the
    // document has no attributes.
    char **names = reinterpret_cast<char **>(1);
    int count = -1;
    EXPECT_EQ(getXAttrList(doc.c_str(), &names, &count), 0);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(count, 0);

    // The indexer's attributes are replaced where they exist and never created.
    int rc_errno = -1;
    // On a document without archive.INlevel, flag_for_reindex returns 0 with rc_errno 0 and
    // creates nothing.
    EXPECT_EQ(flag_for_reindex(doc.c_str(), &rc_errno), 0);
    EXPECT_EQ(rc_errno, 0);
    EXPECT_EQ(xattr_hex(doc, "archive.INlevel"), "");
    // Once INlevel exists, a reindex request replaces its "3" with "0" (0x30), and still creates
    // no INepoch.
    ASSERT_EQ(setxattr(doc.c_str(), "archive.INlevel", "3", 1, 0), 0);
    EXPECT_EQ(flag_for_reindex(doc.c_str(), &rc_errno), 0);
    EXPECT_EQ(xattr_hex(doc, "archive.INlevel"), "0x30");
    EXPECT_EQ(xattr_hex(doc, "archive.INepoch"), "");
    // A missing path gives -3, with the errno of the failure, ENOENT, in rc_errno.
    EXPECT_EQ(flag_for_reindex((dir + "/missing").c_str(), &rc_errno), -3);
    EXPECT_EQ(rc_errno, ENOENT);

    ASSERT_EQ(setxattr(doc.c_str(), "user.field", "v", 1, 0), 0);
    EXPECT_EQ(getXAttrList(doc.c_str(), &names, &count), 0);
    // The order of the returned names is not relied on, so they are sorted; the test then frees
    // each name and, last, the array.
    std::vector<std::string> listed(names, names + count);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"archive.INlevel", "user.field"}));
    for (int i = 0; i < count; i++)
        free(names[i]);
    free(names);
}

TEST(Marks, PrintXattr)
{
    std::string doc = make_doc(test_dir("marks_print"), "doc");
    // One descriptor serves the setters and print_xattr, which take both the path and fd.
    int fd = open(doc.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char a[] = "A", b[] = "B";
    char *holds[] = {a, b};
    // The hold pool, duration, ingest error and indefinite mark are set so each printed attribute
    // has a value; the epoch and management class are not set here directly and print as 0 and as
    // an empty value.
    ASSERT_EQ(set_xattr_hold_pool(doc.c_str(), fd, holds, 2, 0), 0);
    ASSERT_EQ(set_xattr_time_duration(doc.c_str(), fd, -1, 0), 0);
    ASSERT_EQ(setIngestError(kMount, const_cast<char *>(doc.c_str()), -1), 0);
    ASSERT_EQ(set_xattr_indef_atomic(doc.c_str(), fd), 0);
    Messages log;
    for (const char *name : {XATTR_RM_HOLDPOOL, XATTR_RM_TM_DURATION, XATTR_RM_TM_EPOCH, XATTR_RM_INGESTERROR,
                             XATTR_RM_MNGCLASS, XATTR_RM_INDEFATOMIC, "user.other"})
        print_xattr(doc.c_str(), fd, const_cast<char *>(name));
    close(fd);
    // The hold pool's line carries the number of names in parentheses and the names joined by
    // commas.
    std::string traces = log.trace_text();
    for (const char *line : {"archive.RMholdpool (2)= A,B", "archive.RMtmduration = -1", "archive.RMtmepoch = 0",
                             "archive.RMingesterror = -1", "archive.RMmngclass = \n", "archive.RMindefatomic"})
        EXPECT_NE(traces.find(line), std::string::npos) << line << " in\n" << traces;
    // A name outside the retention attributes leaves nothing in the trace.
    EXPECT_EQ(traces.find("user.other"), std::string::npos);
}
