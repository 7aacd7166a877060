// The inode scan over a dornfs mount (ascending inode order, generations from the backing file
// system or assigned and kept by dornfs) and dornstate, the administrator's view of the state.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dornfs_harness.h"

extern char **environ;

namespace dornfs_test {
namespace {

using Records = std::vector<std::pair<uint32_t, uint32_t>>;  // inode, generation

// Every record of a scan of the file system holding `path`, from inode `from` on, below `term`.
Records scan(const std::string &path, uint32_t from = 0, uint32_t term = 0, uint32_t *max_inode = nullptr) {
  Records out;
  dorn_fssnap_handle_t *fs = dorn_get_fssnaphandle_by_path(path.c_str());
  if (fs == nullptr) return {{0, static_cast<uint32_t>(errno)}};
  dorn_iscan_t *iscan = dorn_open_inodescan(fs, nullptr, max_inode);
  if (iscan != nullptr && (from == 0 || dorn_seek_inode(iscan, from) == 0)) {
    const dorn_iattr_t *rec = nullptr;
    while (dorn_next_inode(iscan, term, &rec) == 0 && rec != nullptr) out.emplace_back(rec->inode, rec->generation);
  }
  if (iscan != nullptr) dorn_close_inodescan(iscan);
  dorn_free_fssnaphandle(fs);
  return out;
}

uint32_t inode_of(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_ino) : 0;
}

uint32_t backing_generation(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY);
  long version = 0;
  if (fd == -1 || ioctl(fd, FS_IOC_GETVERSION, &version) != 0) version = -1;
  if (fd != -1) close(fd);
  return static_cast<uint32_t>(version);
}

// A backing directory on a disk file system (the build tree), removed with the object.
struct DiskDir {
  std::string path;
  DiskDir() {
    const char *build = getenv("VEMK_BINARY_DIR");
    std::string templ = std::string(build ? build : "/var/tmp") + "/dornfs-scan.XXXXXX";
    path = mkdtemp(templ.data()) ? templ : "";
  }
  ~DiskDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

TEST(InodeScan, ListsEveryInodeInAscendingOrderWithTheBackingGenerations) {
  DiskDir disk;
  ASSERT_FALSE(disk.path.empty());
  std::string backing = disk.path + "/backing", mnt = disk.path + "/mnt";
  PrivateMount mount(backing, mnt);
  ASSERT_TRUE(mount.mounted());
  ASSERT_EQ(mkdir((mnt + "/a").c_str(), 0755), 0);
  ASSERT_EQ(make_file(kRoot, mnt + "/a/x", "x"), 0);
  ASSERT_EQ(make_file(kRoot, mnt + "/b", "b"), 0);
  ASSERT_EQ(symlink("b", (mnt + "/c").c_str()), 0);
  ASSERT_EQ(link((mnt + "/b").c_str(), (mnt + "/d").c_str()), 0);

  std::map<uint32_t, uint32_t> expected = {
      {inode_of(mnt), backing_generation(backing)},          {inode_of(mnt + "/a"), backing_generation(backing + "/a")},
      {inode_of(mnt + "/a/x"), backing_generation(backing + "/a/x")}, {inode_of(mnt + "/b"), backing_generation(backing + "/b")},
      {inode_of(mnt + "/c"), 0},  // a symbolic link cannot be asked
  };
  uint32_t max_inode = 0;
  Records all = scan(mnt + "/a/x", 0, 0, &max_inode);  // any path inside names the whole file system
  EXPECT_EQ(all, Records(expected.begin(), expected.end()));
  EXPECT_EQ(max_inode, expected.rbegin()->first);

  // The lookup of one inode's generation: seek to it, end before the next number.
  uint32_t b = inode_of(mnt + "/b");
  EXPECT_EQ(scan(mnt, b, b + 1), (Records{{b, expected[b]}}));
  EXPECT_EQ(scan(mnt, expected.rbegin()->first + 1), Records{});

  // An inode removed after the scan was opened is skipped.
  dorn_fssnap_handle_t *fs = dorn_get_fssnaphandle_by_path(mnt.c_str());
  ASSERT_NE(fs, nullptr);
  dorn_iscan_t *iscan = dorn_open_inodescan(fs, nullptr, nullptr);
  ASSERT_NE(iscan, nullptr);
  uint32_t x = inode_of(mnt + "/a/x");
  ASSERT_EQ(unlink((mnt + "/a/x").c_str()), 0);
  ASSERT_EQ(dorn_seek_inode(iscan, x), 0);
  const dorn_iattr_t *rec = nullptr;
  ASSERT_EQ(dorn_next_inode(iscan, x + 1, &rec), 0);
  EXPECT_EQ(rec, nullptr);
  dorn_close_inodescan(iscan);
  dorn_free_fssnaphandle(fs);

  errno = 0;
  EXPECT_EQ(dorn_open_inodescan(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// The scan reaches each inode through dornfs's index, which follows new, renamed and removed names:
// a document's current generation whatever happened around it since the file system started.
TEST(InodeScan, FollowsNamesCreatedRenamedAndRemovedSinceTheMount) {
  std::string backing = "/tmp/scan-names-backing", mnt = "/tmp/scan-names-mnt";
  PrivateMount mount(backing, mnt);
  ASSERT_TRUE(mount.mounted());
  ASSERT_EQ(mkdir((mnt + "/d").c_str(), 0755), 0);
  ASSERT_EQ(make_file(kRoot, mnt + "/d/x", "x"), 0);
  ASSERT_EQ(make_file(kRoot, mnt + "/y", "y"), 0);
  ASSERT_EQ(make_file(kRoot, mnt + "/old", "o"), 0);
  uint32_t x = inode_of(mnt + "/d/x"), y = inode_of(mnt + "/y"), old = inode_of(mnt + "/old");
  Records before = scan(mnt, x, x + 1);
  ASSERT_EQ(before.size(), 1u);

  // A directory renamed above a file, and a file renamed onto another, which goes.
  ASSERT_EQ(rename((mnt + "/d").c_str(), (mnt + "/e").c_str()), 0);
  ASSERT_EQ(rename((mnt + "/y").c_str(), (mnt + "/old").c_str()), 0);
  EXPECT_EQ(scan(mnt, x, x + 1), before);
  EXPECT_EQ(scan(mnt, y, y + 1).size(), 1u);
  if (old != y) {
    EXPECT_EQ(scan(mnt, old, old + 1), Records{});
  }

  // Every inode of the tree, once each, after all of that.
  std::vector<uint32_t> inodes;
  for (const auto &[inode, generation] : scan(mnt)) inodes.push_back(inode);
  std::vector<uint32_t> expected = {inode_of(mnt), inode_of(mnt + "/e"), x, y};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(inodes, expected);
}

// tmpfs keeps no generations: dornfs assigns one per file and keeps it in the backing tree.
TEST(InodeScan, AssignedGenerationsAreKeptAcrossScansAndMounts) {
  std::string backing = "/tmp/scan-backing", mnt = "/tmp/scan-mnt";
  Records first;
  {
    PrivateMount mount(backing, mnt);
    ASSERT_TRUE(mount.mounted());
    ASSERT_EQ(make_file(kRoot, mnt + "/f", "f"), 0);
    ASSERT_EQ(make_file(kRoot, mnt + "/g", "g"), 0);
    first = scan(mnt);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[1].second, first[2].second);
    EXPECT_EQ(scan(mnt), first);
  }
  PrivateMount again(backing, mnt);
  ASSERT_TRUE(again.mounted());
  EXPECT_EQ(scan(mnt), first);
}

// Runs argv and returns its exit status and standard output.
std::pair<int, std::string> run(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {-1, ""};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid) return {-1, text};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(Dornstate, PrintsTheFourValuesOfEachFile) {
  std::string dir = fresh_dir("Dornstate");
  std::string plain = dir + "/plain", kept = dir + "/kept";
  ASSERT_EQ(make_file(kRoot, plain, ""), 0);
  ASSERT_EQ(make_file(kRoot, kept, "x"), 0);
  Request r = set_exptime_request(4102444800);
  ASSERT_EQ(send(kRoot, kept, &r), 0);
  r = set_immutable_request(1, 1);
  ASSERT_EQ(send(kRoot, kept, &r), 0);
  EXPECT_EQ(run({DORNSTATE_PROGRAM, plain, kept}),
            std::make_pair(0, plain + ": immutable=0 indefinite=0 appendonly=0 expiration=0\n" + kept +
                                  ": immutable=1 indefinite=1 appendonly=0 expiration=4102444800\n"));
  // A file off the mount, or missing, cannot be queried; the others are still shown.
  EXPECT_EQ(run({DORNSTATE_PROGRAM, "/proc/self/status", plain, dir + "/missing"}),
            std::make_pair(1, plain + ": immutable=0 indefinite=0 appendonly=0 expiration=0\n"));
}

}  // namespace
}  // namespace dornfs_test
