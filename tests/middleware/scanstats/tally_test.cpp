// tally inside the sandbox on the dornfs collection c1: what lands in which statistics file, the command
// line, the failures with their exact lines, and a disk that fills up.
#include "../common/lock_waiter.h"
#include "../el/run_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kTally[] = "/opt/osprel/vemk/bin/tally";
const std::string kMount = "/vemk_collections/c1";
const std::string kIc = kMount + "/utility/ic/";

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// One policy list line: inode, generation, snapshot id, SHOW text, " -- ", path.
std::string line(const std::string &show, const std::string &path)
{
    return "101 7 0 " + show + " -- " + path + "\n";
}

mode_t mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every regular file below the log trees.
size_t log_files()
{
    size_t n = 0;
    for (const char *tree : {"/vemk_utility/log", "/opt/log"})
        for (auto &e : std::filesystem::recursive_directory_iterator(tree))
            n += e.is_regular_file();
    return n;
}

RunResult tally(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {kTally};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv);
}

TEST(Tally, FilesPathsByScanType)
{
    const std::string p4094 = kMount + "/" + std::string(4094 - kMount.size() - 1, 'p');
    const std::string p10000 = kMount + "/" + std::string(9950, 'q');
    write_file(kIc + "t1_A.scan", "/earlier/a\n");
    write_file("/tmp/list",
               line("B x", kMount + "/b1") +
               line("Other", kMount + "/o1") +
               "101 7 0\n" +                                      // three words
               "101 7 0 A -- no-slash\n" +
               line("A", kMount + "/a1") +
               line("B", kMount + "/new\\nline") +               // escapes kept as found
               "101  7   0    B   --   " + kMount + "/b-blanks\n" + // runs of blanks are one separator
               line("C", p4094) +
               "101 7 0 C -- " + p10000 + "\n" +
               line("B", kMount + "/b3 with blank") +
               line("D", kMount + "/d1") +
               line("D", kMount + "/b" + '\0' + "c") +                // a NUL byte: skipped, the next line whole
               line("D", kMount + "/d2"));
    size_t logs_before = log_files();
    RunResult r = tally({"LIST", "/tmp/list", kMount, "t1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(read_file(kIc + "t1_B.scan"), kMount + "/b1\n" + kMount + "/new\\nline\n" + kMount + "/b-blanks\n" +
                                                kMount + "/b3 with blank\n");
    EXPECT_EQ(read_file(kIc + "t1_A.scan"), "/earlier/a\n" + kMount + "/a1\n");
    EXPECT_EQ(read_file(kIc + "t1_C.scan"), p4094 + "\n" + p10000 + "\n");
    EXPECT_EQ(read_file(kIc + "t1_D.scan"), kMount + "/d1\n" + kMount + "/d2\n");
    EXPECT_FALSE(std::filesystem::exists(kIc + "t1_Other.scan"));
    EXPECT_EQ(mode_of(kIc + "t1_B.scan"), 0600u);
    EXPECT_EQ(mode_of(kIc + "t1_C.scan"), 0600u);
    EXPECT_EQ(log_files(), logs_before);
}

TEST(Tally, Failures)
{
    mkdir((kIc + "t2_A.scan").c_str(), 0755);
    const std::string huge_type(1 << 20, 'T');
    struct {
        const char *name;
        std::string list;
        std::vector<std::string> args;
        std::string out, err;
        std::string b_file; // the B file afterwards ("" for none)
    } cases[] = {
        {"a directory in A's place; B written first", line("B", "/b1") + line("A", "/a1") + line("B", "/b2"),
         {"LIST", "/tmp/list", kMount, "t2"}, "", "Error acquiring lock on file: Is a directory\n", "/b1\n/b2\n"},
        {"type of 1 MiB", line(huge_type, "/h1"), {"LIST", "/tmp/list", kMount, "t3"}, "",
         "Error acquiring lock on file: File name too long\n", ""},
        {"type with a slash", "1 2 3 ../x -- /p\n", {"LIST", "/tmp/list", kMount, "t4"}, "",
         "Error acquiring lock on file: Invalid argument\n", ""},
        {"timestamp with a slash", line("B", "/p"), {"LIST", "/tmp/list", kMount, "../t5"}, "",
         "Error acquiring lock on file: Invalid argument\n", ""},
        {"unopenable list", "", {"LIST", "/tmp/none", kMount, "t6"}, "",
         "Error. Unable to open the DORN dornsweep input file: No such file or directory\n", ""},
        {"three arguments", "", {"LIST", "/tmp/list", kMount}, std::string("Usage: ") + kTally +
         " LIST filename mountpoint timestamp\n", "", ""},
        {"TEST with three", "", {"TEST", "/tmp/list", kMount}, std::string("Usage: ") + kTally +
         " LIST filename mountpoint timestamp\n", "", ""},
        {"five arguments", "", {"LIST", "/tmp/list", kMount, "t7", "x"}, std::string("Usage: ") + kTally +
         " LIST filename mountpoint timestamp\n", "", ""},
        {"unknown option", "", {"RUN", "/tmp/list", kMount, "t8"}, "Unknown option 'RUN'\n", "", ""},
    };
    for (const auto &c : cases) {
        write_file("/tmp/list", c.list);
        RunResult r = tally(c.args);
        EXPECT_EQ(r.status, 12) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        if (!c.b_file.empty()) {
            EXPECT_EQ(read_file(kIc + "t2_B.scan"), c.b_file) << c.name;
        }
    }
    RunResult probe = tally({"TEST", "/tmp/none", kMount, "t9"});
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out + probe.err, "");
}

// Statistics on a 64 KiB file system: the block that does not fit is cut off again, earlier bytes stay.
TEST(Tally, DiskFull)
{
    const std::string small = "/tmp/small";
    std::filesystem::create_directories(small);
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0);
    std::filesystem::create_directories(small + "/utility/ic");
    const std::string earlier = "/earlier/1\n/earlier/2\n";
    write_file(small + "/utility/ic/t_A.scan", earlier);
    std::string list;
    for (int i = 0; i < 2000; i++)
        list += line("A", "/vemk_collections/c1/some/longer/path/of/document/" + std::to_string(i));
    write_file("/tmp/list", list);
    RunResult r = tally({"LIST", "/tmp/list", small, "t"});
    EXPECT_EQ(r.status, 12);
    EXPECT_EQ(r.err, "Error writing data buffer to output file: No space left on device\n");
    EXPECT_EQ(read_file(small + "/utility/ic/t_A.scan"), earlier);
    EXPECT_EQ(umount(small.c_str()), 0);
}

// A statistics file whose lock another run holds: tally waits for it, writes nothing meanwhile, and appends
// its block after the line the holder appended last, at the end it finds once the lock is released.
TEST(Tally, WaitsForTheStatisticsFileLock)
{
    const std::string scan = kIc + "held_A.scan";
    write_file(scan, "/held/1\n");
    int fd = open(scan.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
    write_file("/tmp/list", line("A", kMount + "/a1") + line("A", kMount + "/a2"));
    char prog[] = "tally", list_arg[] = "LIST", list[] = "/tmp/list", held[] = "held";
    std::string mount = kMount;
    char *argv[] = {prog, list_arg, list, mount.data(), held, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, kTally, nullptr, nullptr, argv, environ), 0);
    int status = 0;
    bool waiting = false, ended = false;
    for (int i = 0; i < 3000 && !waiting && !ended; i++) {
        waiting = waits_for_lock(pid);
        ended = !waiting && waitpid(pid, &status, WNOHANG) == pid;
        if (!waiting && !ended)
            usleep(10000);
    }
    EXPECT_TRUE(waiting);
    // Read through the locked descriptor: closing any other descriptor of the file would release the lock.
    char content[16] = {};
    EXPECT_EQ(pread(fd, content, sizeof content, 0), 8);
    EXPECT_STREQ(content, "/held/1\n");
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 8);
    EXPECT_EQ(write(fd, "/held/2\n", 8), 8);
    close(fd); // releases the lock
    if (!ended) {
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(scan), "/held/1\n/held/2\n" + kMount + "/a1\n" + kMount + "/a2\n");
}

// 20 tally runs at once, started by the policy engine over one scan of three types: every run's block of
// a type lands whole and in list order, and no path is lost or doubled.
TEST(Tally, ConcurrentRunsViaPolicyEngine)
{
    const std::string dir = kMount + "/scan";
    std::filesystem::create_directories(dir);
    for (const char *type : {"a", "b", "c"})
        for (int i = 0; i < 200; i++)
            write_file(dir + "/" + type + std::to_string(i), "");
    RunResult r = run_capture({"/opt/osprel/vemk/bin/dornsweep", dir, "--program", kTally, "--show-for", "a*=A x",
                               "--show-for", "b*=B", "--show-for", "c*=C", "--opts", kMount + " conc", "--list",
                               "/tmp/conc", "--split", "20"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string type : {"A", "B", "C"}) {
        // Each part's block of this type, in list order.
        std::vector<std::string> blocks;
        for (int part = 1; part <= 20; part++) {
            std::string block;
            std::istringstream list(read_file("/tmp/conc." + std::to_string(part)));
            for (std::string l; std::getline(list, l);) {
                std::istringstream words(l);
                std::string w[4];
                words >> w[0] >> w[1] >> w[2] >> w[3];
                if (w[3] == type)
                    block += l.substr(l.find('/')) + "\n";
            }
            if (!block.empty())
                blocks.push_back(block);
        }
        // The file is those blocks, each whole, in some order.
        std::string file = read_file(kIc + "conc_" + type + ".scan");
        size_t at = 0, used = 0;
        std::vector<bool> taken(blocks.size());
        while (at < file.size()) {
            size_t i = 0;
            while (i < blocks.size() && (taken[i] || file.compare(at, blocks[i].size(), blocks[i]) != 0))
                i++;
            ASSERT_LT(i, blocks.size()) << type << ": no whole block at byte " << at;
            taken[i] = true;
            at += blocks[i].size();
            used++;
        }
        EXPECT_EQ(used, blocks.size()) << type;
        EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 200) << type;
    }
}

} // namespace
