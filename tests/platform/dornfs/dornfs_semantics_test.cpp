// What a dornfs mount enforces and answers, as root and as an unprivileged owner: the retention
// rules of immutable and append-only files, deletion around the expiration time, every request of
// the control call (refused ones included), the attribute namespaces, the owner of new files and
// record locks.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "dornfs_harness.h"

namespace dornfs_test {
namespace {

const int64_t kFuture = time(nullptr) + 3600;
const int64_t kPast = time(nullptr) - 3600;

class Dornfs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(is_dornfs_mount(kCollection)) << kCollection << " is not a dornfs mount"; }

  // A new file of kOwner with `content`, mode 0644, in a directory of this test's own.
  std::string owned_file(const std::string &name, const std::string &content = "data") {
    std::string dir = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string path = dir + "/" + name;
    EXPECT_EQ(make_file(kOwner, path, content), 0) << path;
    return path;
  }

  // Makes an empty file of kOwner append-only the way the audit log is made so.
  std::string appendonly_file(const std::string &name) {
    std::string path = owned_file(name, "");
    EXPECT_EQ(as(kOwner, [&] { return err(chmod(path.c_str(), 0444)) ?: err(chmod(path.c_str(), 0644)); }), 0);
    return path;
  }

  static void set(const std::string &path, Request r) { ASSERT_EQ(send(kRoot, path, &r), 0) << path; }
};

int open_close(const std::string &path, int flags) {
  int fd = open(path.c_str(), flags);
  if (fd == -1) return errno;
  close(fd);
  return 0;
}

int write_through(const std::string &path, int flags, const char *text) {
  int fd = open(path.c_str(), flags);
  if (fd == -1) return errno;
  int e = err(write(fd, text, strlen(text)));
  close(fd);
  return e;
}

std::string content_of(const std::string &path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  char buf[256];
  for (ssize_t n; fd != -1 && (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  if (fd != -1) close(fd);
  return out;
}

struct Case {
  const char *what;
  std::function<int(const std::string &)> action;
  int expected;
};

const Identity *const kActors[] = {&kRoot, &kOwner};

TEST_F(Dornfs, ImmutableFileRefusesEveryChangeButAttributes) {
  const Case cases[] = {
      {"read", [](const std::string &p) { return open_close(p, O_RDONLY); }, 0},
      {"open for writing", [](const std::string &p) { return open_close(p, O_WRONLY); }, EPERM},
      {"open for appending", [](const std::string &p) { return open_close(p, O_WRONLY | O_APPEND); }, EPERM},
      {"truncate", [](const std::string &p) { return err(truncate(p.c_str(), 0)); }, EPERM},
      {"rename", [](const std::string &p) { return err(rename(p.c_str(), (p + ".moved").c_str())); }, EPERM},
      {"chmod", [](const std::string &p) { return err(chmod(p.c_str(), 0600)); }, EPERM},
      {"chown", [](const std::string &p) { return err(chown(p.c_str(), kOwner.uid, kOwner.gid)); }, EPERM},
      {"utimens", [](const std::string &p) { return err(utimensat(AT_FDCWD, p.c_str(), nullptr, 0)); }, EPERM},
      {"link", [](const std::string &p) { return err(link(p.c_str(), (p + ".link").c_str())); }, EPERM},
      {"unlink", [](const std::string &p) { return err(unlink(p.c_str())); }, EPERM},
      {"set user.*", [](const std::string &p) { return err(setxattr(p.c_str(), "user.k", "v", 1, 0)); }, 0},
      {"turn immutability off",
       [](const std::string &p) {
         Request r = set_immutable_request(0, DORN_UNCHANGED);
         return call(p, &r);
       },
       EPERM},
      {"move the expiration earlier",
       [](const std::string &p) {
         Request r = set_exptime_request(kFuture - 1);
         return call(p, &r);
       },
       EINVAL},
  };
  for (const Identity *who : kActors) {
    // The mode keeps its write bits, so the kernel's permission check passes and dornfs decides.
    std::string path = owned_file(std::string("doc.") + who->name);
    std::string other = path + ".other";
    ASSERT_EQ(make_file(kOwner, other, "x"), 0);
    set(path, set_exptime_request(kFuture));
    set(path, set_immutable_request(1, DORN_UNCHANGED));
    for (const Case &c : cases)
      EXPECT_EQ(as(*who, [&] { return c.action(path); }), c.expected) << who->name << ": " << c.what;
    // The retention attributes are root's alone, even for an owner who kept the write bits.
    int archive_change = who == &kRoot ? 0 : EPERM;
    ASSERT_EQ(err(setxattr(path.c_str(), "archive.k", "v", 1, 0)), 0);
    EXPECT_EQ(as(*who, [&] { return err(setxattr(path.c_str(), "archive.k", "w", 1, 0)); }), archive_change)
        << who->name << ": set archive.*";
    EXPECT_EQ(as(*who, [&] { return err(removexattr(path.c_str(), "archive.k")); }), archive_change)
        << who->name << ": remove archive.*";
    EXPECT_EQ(as(*who, [&] { return err(rename(other.c_str(), path.c_str())); }), EPERM) << who->name << ": rename onto";
    EXPECT_EQ(content_of(path), "data");
    EXPECT_EQ(state_of(path), (State{1, 0, 0, kFuture}));
  }
}

// A child process acting as kOwner, which holds the file open while the test changes it: the two talk through
// pipes, one byte a step. Owned by the test that makes it.
class OwnerChild {
 public:
  // Runs body(to_test, from_test) as kOwner in a child: it writes its bytes to the test on to_test and reads
  // the test's from from_test.
  explicit OwnerChild(const std::function<int(int, int)> &body) {
    if (pipe(to_child_) != 0 || pipe(to_test_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) _exit(as(kOwner, [&] { return body(to_test_[1], to_child_[0]); }));
  }
  ~OwnerChild() {
    for (int fd : {to_child_[0], to_child_[1], to_test_[0], to_test_[1]})
      if (fd >= 0) close(fd);
  }
  OwnerChild(const OwnerChild &) = delete;
  OwnerChild &operator=(const OwnerChild &) = delete;

  char hear() {
    char c = 0;
    return read(to_test_[0], &c, 1) == 1 ? c : 0;
  }
  bool tell(char c) { return write(to_child_[1], &c, 1) == 1; }
  // The child's result once it has ended (255 when it could not run or died).
  int result() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return 255;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  }

 private:
  int to_child_[2] = {-1, -1}, to_test_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// A descriptor opened for writing before the commit loses its right to write with the commit.
TEST_F(Dornfs, DescriptorOpenedBeforeCommitCannotWrite) {
  std::string path = owned_file("doc");
  OwnerChild owner([&](int to_test, int from_test) {
    int fd = open(path.c_str(), O_WRONLY);
    if (fd == -1) return errno;
    char go;
    if (write(to_test, "r", 1) != 1 || read(from_test, &go, 1) != 1) return EIO;
    return err(pwrite(fd, "x", 1, 0));
  });
  ASSERT_EQ(owner.hear(), 'r');
  set(path, set_immutable_request(1, DORN_UNCHANGED));
  ASSERT_TRUE(owner.tell('g'));
  EXPECT_EQ(owner.result(), EPERM);
  EXPECT_EQ(content_of(path), "data");
}

// Bytes written through a mapping reach the kernel's cache without a write the file system could refuse. An
// owner who mapped its draft shared and writable, then committed it and wrote through the mapping, must not
// show those bytes to any reader, during the mapping or after it. (dornfs refuses such a mapping; if it were
// given, the bytes written through it must still reach no one.) A committed file can still be mapped shared
// for reading.
TEST_F(Dornfs, WriteThroughASharedMappingAfterTheCommitReachesNoReader) {
  std::string path = owned_file("mapped", "data");
  OwnerChild owner([&](int to_test, int from_test) {
    int fd = open(path.c_str(), O_RDWR);
    if (fd == -1) return errno;
    void *map = mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    char mapped = map == MAP_FAILED ? 'n' : 'y', go;
    if (write(to_test, &mapped, 1) != 1 || map == MAP_FAILED || read(from_test, &go, 1) != 1) return 0;
    memcpy(map, "NEW!", 4);
    msync(map, 4, MS_SYNC);  // refused after the commit; the bytes stay in the mapping's pages
    if (write(to_test, "w", 1) != 1 || read(from_test, &go, 1) != 1) return EIO;
    return 0;
  });
  char mapped = owner.hear();
  set(path, set_immutable_request(1, DORN_UNCHANGED));
  bool written = mapped == 'y' && owner.tell('g') && owner.hear() == 'w';
  auto reads_data = [&] { return content_of(path) == "data" ? 0 : 1; };
  EXPECT_EQ(reads_data(), 0) << "root reads the mapping's bytes";
  EXPECT_EQ(as(kOther, reads_data), 0) << "another user reads the mapping's bytes";
  if (written) {
    EXPECT_TRUE(owner.tell('e'));  // the writer ends, and its mapping with it
  }
  EXPECT_EQ(owner.result(), 0);
  EXPECT_EQ(as(kOther, reads_data), 0) << "after the mapping ended";

  EXPECT_EQ(as(kOther, [&] {
              int fd = open(path.c_str(), O_RDONLY);
              void *map = fd == -1 ? MAP_FAILED : mmap(nullptr, 4, PROT_READ, MAP_SHARED, fd, 0);
              int e = map == MAP_FAILED ? errno : memcmp(map, "data", 4) == 0 ? 0 : EIO;
              if (map != MAP_FAILED) munmap(map, 4);
              if (fd != -1) close(fd);
              return e;
            }),
            0)
      << "a shared read-only mapping of the committed file";
}

TEST_F(Dornfs, ProtectedFileIsDeletableOnlyAfterItsExpiration) {
  struct Row {
    const char *what;
    bool immutable, appendonly;
    int64_t expiration;
    int indefinite;
    int expected;
  };
  const Row rows[] = {
      {"immutable, expiration ahead", true, false, kFuture, 0, EPERM},
      {"immutable, expiration passed", true, false, kPast, 0, 0},
      {"immutable, expiration passed, indefinite", true, false, kPast, 1, EPERM},
      {"immutable, no expiration", true, false, 0, 0, 0},
      {"append-only, expiration ahead", false, true, kFuture, 0, EPERM},
      {"append-only, expiration passed", false, true, kPast, 0, 0},
      {"append-only, expiration passed, indefinite", false, true, kPast, 1, EPERM},
      {"not protected, expiration ahead, indefinite", false, false, kFuture, 1, 0},
  };
  int n = 0;
  for (const Identity *who : kActors) {
    for (const Row &row : rows) {
      std::string name = "f" + std::to_string(n++);
      std::string path = row.appendonly ? appendonly_file(name) : owned_file(name);
      if (row.expiration != 0) set(path, set_exptime_request(row.expiration));
      set(path, set_immutable_request(row.immutable ? 1 : DORN_UNCHANGED, row.indefinite));
      EXPECT_EQ(as(*who, [&] { return err(unlink(path.c_str())); }), row.expected) << who->name << ": " << row.what;
    }
  }
}

TEST_F(Dornfs, RemovingOwnerWriteOfAnEmptyFileMakesItAppendOnly) {
  struct Row {
    const char *what;
    const char *content;
    mode_t created, changed;
    int appendonly;
  };
  const Row rows[] = {
      {"empty, owner write removed", "", 0644, 0444, 1},
      {"not empty, owner write removed", "data", 0644, 0444, 0},
      {"empty, other bits removed", "", 0644, 0600, 0},
      {"empty, owner write already absent", "", 0444, 0400, 0},
  };
  std::string dir = fresh_dir("RemovingOwnerWriteOfAnEmptyFileMakesItAppendOnly");
  int n = 0;
  for (const Identity *who : kActors) {
    for (const Row &row : rows) {
      std::string path = dir + "/f" + std::to_string(n++);
      ASSERT_EQ(make_file(kOwner, path, row.content, row.created), 0);
      ASSERT_EQ(as(*who, [&] { return err(chmod(path.c_str(), row.changed)); }), 0);
      EXPECT_EQ(state_of(path).appendonly, row.appendonly) << who->name << ": " << row.what;
    }
  }
}

TEST_F(Dornfs, AppendOnlyFileTakesWritesAtItsEndOnly) {
  const Case cases[] = {
      {"append", [](const std::string &p) { return write_through(p, O_WRONLY | O_APPEND, "a"); }, 0},
      {"read and append", [](const std::string &p) { return write_through(p, O_RDWR | O_APPEND, "b"); }, 0},
      {"write without append", [](const std::string &p) { return write_through(p, O_WRONLY, "c"); }, EPERM},
      {"append with truncation",
       [](const std::string &p) { return write_through(p, O_WRONLY | O_APPEND | O_TRUNC, "d"); }, EPERM},
      {"truncate", [](const std::string &p) { return err(truncate(p.c_str(), 0)); }, EPERM},
      {"rename", [](const std::string &p) { return err(rename(p.c_str(), (p + ".moved").c_str())); }, EPERM},
      {"chmod", [](const std::string &p) { return err(chmod(p.c_str(), 0640)); }, 0},
      {"set archive.*", [](const std::string &p) { return err(setxattr(p.c_str(), "archive.k", "v", 1, 0)); }, 0},
  };
  for (const Identity *who : kActors) {
    std::string path = appendonly_file(std::string("log.") + who->name);
    ASSERT_EQ(state_of(path), (State{0, 0, 1, 0}));
    for (const Case &c : cases)
      EXPECT_EQ(as(*who, [&] { return c.action(path); }), c.expected) << who->name << ": " << c.what;
    EXPECT_EQ(content_of(path), "ab") << who->name;
  }
  // A descriptor opened for writing before the file became append-only cannot write in place.
  std::string path = owned_file("late", "");
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(err(pwrite(fd, "x", 1, 0)), EPERM);
  close(fd);
}

TEST_F(Dornfs, ControlCallRequests) {
  struct Row {
    const char *what;
    const Identity *who;
    Request request;
    int expected;        // errno of the call
    int error_offset;    // answered errorOffset
    int answer1, answer2;  // answered values at offsets 8 and 12 of the record (get requests)
  };
  auto malformed = [](int field_offset, int value) {
    Request r = request(DORN_REQ_GET_IMMUTABLE);
    memcpy(reinterpret_cast<char *>(&r) + field_offset, &value, sizeof value);
    return r;
  };
  const Row rows[] = {
      {"get immutable", &kOther, request(DORN_REQ_GET_IMMUTABLE), 0, 0, 0, 0},
      {"get expiration", &kOther, request(DORN_REQ_GET_EXPTIME), 0, 0, 0, 0},
      {"get append-only", &kOther, request(DORN_REQ_GET_APPENDONLY), 0, 0, 0, 0},
      {"set indefinite by another", &kOther, set_immutable_request(DORN_UNCHANGED, 1), EPERM, 20, 0, 0},
      {"set expiration by another", &kOther, set_exptime_request(kFuture), EPERM, 20, 0, 0},
      {"set indefinite by the owner", &kOwner, set_immutable_request(DORN_UNCHANGED, 1), 0, 0, 0, 0},
      {"set expiration by the owner", &kOwner, set_exptime_request(kFuture), 0, 0, 0, 0},
      {"get both flags", &kOwner, request(DORN_REQ_GET_IMMUTABLE), 0, 0, 0, 1},
      {"get indefinite with append-only", &kOwner, request(DORN_REQ_GET_APPENDONLY), 0, 0, 0, 1},
      {"set an earlier expiration", &kRoot, set_exptime_request(kFuture - 1), EINVAL, 24, 0, 0},
      {"set the same expiration", &kOwner, set_exptime_request(kFuture), 0, 0, 0, 0},
      {"commit by root", &kRoot, set_immutable_request(1, DORN_UNCHANGED), 0, 0, 0, 0},
      // On an immutable file the owner may only tighten retention: a hold stays until root ends it.
      {"indefinite off by the owner", &kOwner, set_immutable_request(DORN_UNCHANGED, 0), EPERM, 28, 0, 0},
      {"indefinite on again by the owner", &kOwner, set_immutable_request(1, 1), 0, 0, 0, 0},
      {"indefinite off by root leaves immutable", &kRoot, set_immutable_request(DORN_UNCHANGED, 0), 0, 0, 0, 0},
      {"indefinite off again by the owner", &kOwner, set_immutable_request(DORN_UNCHANGED, 0), 0, 0, 0, 0},
      {"get both flags after", &kOther, request(DORN_REQ_GET_IMMUTABLE), 0, 0, 1, 0},
      {"turn immutability off", &kRoot, set_immutable_request(0, DORN_UNCHANGED), EPERM, 24, 0, 0},
      {"flag value 2", &kOwner, set_immutable_request(2, DORN_UNCHANGED), EINVAL, 24, 0, 0},
      {"second flag value -2", &kOwner, set_immutable_request(DORN_UNCHANGED, -2), EINVAL, 28, 0, 0},
      {"total length 39", &kOwner, malformed(0, 39), EINVAL, 0, 0, 0},
      {"version 2", &kOwner, malformed(4, 2), EINVAL, 4, 0, 0},
      {"record length 20", &kOwner, malformed(16, 20), EINVAL, 16, 0, 0},
      {"request 5004", &kOwner, malformed(20, 5004), EINVAL, 20, 0, 0},
      {"request 5006", &kRoot, malformed(20, 5006), EINVAL, 20, 0, 0},
  };
  std::string path = owned_file("doc");
  for (const Row &row : rows) {
    Request r = row.request;
    EXPECT_EQ(send(*row.who, path, &r), row.expected) << row.what;
    EXPECT_EQ(r.get_immutable.errReasonCode, row.expected) << row.what;
    EXPECT_EQ(r.header.errorOffset, row.error_offset) << row.what;
    if (row.expected == 0 && row.request.get_immutable.structType == DORN_REQ_GET_IMMUTABLE) {
      EXPECT_EQ(r.get_immutable.immutable, row.answer1) << row.what;
      EXPECT_EQ(r.get_immutable.indefiniteRetention, row.answer2) << row.what;
    }
    if (row.expected == 0 && row.request.get_immutable.structType == DORN_REQ_GET_APPENDONLY) {
      EXPECT_EQ(r.get_appendonly.appendOnly, row.answer1) << row.what;
      EXPECT_EQ(r.get_appendonly.indefiniteRetention, row.answer2) << row.what;
    }
  }
  Request exp = request(DORN_REQ_GET_EXPTIME);
  ASSERT_EQ(send(kOther, path, &exp), 0);
  EXPECT_EQ(exp.get_exptime.expTime, kFuture);

  // A directory carries no retention state.
  Request dir = request(DORN_REQ_GET_IMMUTABLE);
  EXPECT_EQ(send(kRoot, kCollection, &dir), EINVAL);
}

TEST_F(Dornfs, AttributeNamespaces) {
  std::string path = owned_file("doc");
  struct Row {
    const char *what;
    const Identity *who;
    std::function<int()> action;
    int expected;
  };
  const Row rows[] = {
      {"owner sets archive.*", &kOwner, [&] { return err(setxattr(path.c_str(), "archive.RMx", "1", 1, 0)); }, 0},
      {"owner sets user.*", &kOwner, [&] { return err(setxattr(path.c_str(), "user.u", "2", 1, 0)); }, 0},
      {"non-writer sets archive.*", &kOther, [&] { return err(setxattr(path.c_str(), "archive.RMy", "1", 1, 0)); },
       EACCES},
      {"non-writer removes archive.*", &kOther, [&] { return err(removexattr(path.c_str(), "archive.RMx")); }, EACCES},
      {"non-writer sets user.*", &kOther, [&] { return err(setxattr(path.c_str(), "user.v", "1", 1, 0)); }, EACCES},
      {"non-writer reads archive.*", &kOther,
       [&] {
         char v[8];
         return getxattr(path.c_str(), "archive.RMx", v, sizeof v) == 1 && v[0] == '1' ? 0 : EIO;
       },
       0},
      {"root reads the state attribute", &kRoot,
       [&] { return err(getxattr(path.c_str(), "trusted.dorn.state", nullptr, 0)); }, ENODATA},
      {"root reads archive.* by its stored name", &kRoot,
       [&] { return err(getxattr(path.c_str(), "trusted.archive.RMx", nullptr, 0)); }, ENODATA},
      {"root sets the state attribute", &kRoot,
       [&] { return err(setxattr(path.c_str(), "trusted.dorn.state", "x", 1, 0)); }, EPERM},
      {"root removes the state attribute", &kRoot, [&] { return err(removexattr(path.c_str(), "trusted.dorn.state")); },
       EPERM},
      {"root sets security.*", &kRoot, [&] { return err(setxattr(path.c_str(), "security.s", "x", 1, 0)); },
       EOPNOTSUPP},
  };
  set(path, set_immutable_request(DORN_UNCHANGED, 1));  // gives the file a state attribute to hide
  for (const Row &row : rows) EXPECT_EQ(as(*row.who, row.action), row.expected) << row.what;

  char list[256];
  ssize_t n = listxattr(path.c_str(), list, sizeof list);
  ASSERT_GT(n, 0);
  std::set<std::string> names;
  for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(strlen(list + at)) + 1) names.insert(list + at);
  EXPECT_EQ(names, (std::set<std::string>{"archive.RMx", "user.u"}));
  EXPECT_EQ(listxattr(path.c_str(), nullptr, 0), n);

  // Root may change the archive attributes of a committed document whose write bits are gone; its owner may
  // not (the kernel refuses it first).
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  set(path, set_immutable_request(1, DORN_UNCHANGED));
  EXPECT_EQ(err(setxattr(path.c_str(), "archive.RMx", "3", 1, 0)), 0);
  EXPECT_EQ(as(kOwner, [&] { return err(setxattr(path.c_str(), "archive.RMx", "4", 1, 0)); }), EACCES);
}

TEST_F(Dornfs, NewObjectsBelongToTheirCreator) {
  std::string dir = fresh_dir("NewObjectsBelongToTheirCreator");
  ASSERT_EQ(as(kOwner, [&] {
              return err(mkdir((dir + "/d").c_str(), 0750)) ?: err(symlink("d", (dir + "/s").c_str()))
                                                                   ?: err(mknod((dir + "/p").c_str(), S_IFIFO | 0600, 0));
            }),
            0);
  ASSERT_EQ(make_file(kOwner, dir + "/f", "x"), 0);
  for (const char *name : {"/d", "/s", "/p", "/f"}) {
    struct stat st;
    ASSERT_EQ(lstat((dir + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, kOwner.uid) << name;
    EXPECT_EQ(st.st_gid, kOwner.gid) << name;
  }
  struct stat st;
  ASSERT_EQ(stat((dir + "/d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// The surrogate and instance locks rely on whole-file fcntl locks that every process sees, in any
// mount namespace that shares the mount.
TEST_F(Dornfs, RecordLocksHoldAcrossProcessesAndMountNamespaces) {
  std::string path = owned_file("lock");
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_NE(fd, -1);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_SETLK, &whole), 0);
  auto try_lock = [&](bool own_namespace) {
    return as(kRoot, [&] {
      if (own_namespace && unshare(CLONE_NEWNS) != 0) return errno;
      int other = open(path.c_str(), O_RDWR);
      if (other == -1) return errno;
      struct flock want = whole;
      int e = err(fcntl(other, F_SETLK, &want));
      close(other);
      return e;
    });
  };
  EXPECT_EQ(try_lock(false), EAGAIN);
  EXPECT_EQ(try_lock(true), EAGAIN);
  close(fd);  // releases the lock
  EXPECT_EQ(try_lock(true), 0);
}

// The programs append to shared files (statistics files, the audit log, change files) under a whole-file
// fcntl lock, each at the end it finds once it holds the lock, from any node of the cluster. However the
// previous holder appended through the mount, and from another mount namespace, the next locker's
// lseek(SEEK_END) finds the new end, although its descriptor was opened and its attributes cached before.
TEST_F(Dornfs, NextLockerFindsTheEndThePreviousHolderAppended) {
  struct Writer {
    const char *what;
    std::function<int(const std::string &)> append;  // appends "held\n" to the open, locked file
  };
  auto locked = [](const std::string &path, int flags, const std::function<int(int)> &write_line) {
    int fd = open(path.c_str(), flags);
    if (fd == -1) return errno;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int e = err(fcntl(fd, F_SETLKW, &whole)) ?: write_line(fd);
    close(fd);  // releases the lock
    return e;
  };
  const Writer writers[] = {
      {"write at the end it seeks",
       [&](const std::string &p) {
         return locked(p, O_RDWR, [](int fd) { return err(lseek(fd, 0, SEEK_END)) ?: err(write(fd, "held\n", 5)); });
       }},
      {"write with O_APPEND",
       [&](const std::string &p) {
         return locked(p, O_WRONLY | O_APPEND, [](int fd) { return err(write(fd, "held\n", 5)); });
       }},
      {"stdio stream flushed before unlocking",
       [&](const std::string &p) {
         return locked(p, O_WRONLY | O_APPEND, [](int fd) {
           FILE *f = fdopen(dup(fd), "a");
           if (f == nullptr) return errno;
           int e = fputs("held\n", f) == EOF || fflush(f) != 0 ? errno : 0;
           fclose(f);
           return e;
         });
       }},
  };
  for (const Writer &w : writers) {
    std::string path = owned_file(std::string("shared.") + std::to_string(&w - writers), "first\n");
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_NE(fd, -1);
    struct stat st;
    EXPECT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 6);
    EXPECT_EQ(as(kRoot, [&] { return err(unshare(CLONE_NEWNS)) ?: w.append(path); }), 0) << w.what;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_SETLKW, &whole), 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 11) << w.what;
    EXPECT_EQ(write(fd, "next\n", 5), 5);
    close(fd);
    EXPECT_EQ(content_of(path), "first\nheld\nnext\n") << w.what;
  }
}

// A state attribute that cannot be read back refuses every change it might forbid (and the control
// call) with EIO rather than letting the change through.
TEST(DornfsBacking, DamagedStateFailsClosed) {
  std::string backing = "/tmp/damaged-backing", mnt = "/tmp/damaged-mnt";
  PrivateMount mount(backing, mnt);
  ASSERT_TRUE(mount.mounted());
  ASSERT_EQ(make_file(kRoot, mnt + "/doc", "data"), 0);
  const char damaged[] = "immutable=2 indefinite=0 appendonly=0 expiration=0";
  ASSERT_EQ(setxattr((backing + "/doc").c_str(), "trusted.dorn.state", damaged, strlen(damaged), 0), 0);
  std::string doc = mnt + "/doc";
  EXPECT_EQ(open_close(doc, O_RDONLY), 0);
  EXPECT_EQ(open_close(doc, O_WRONLY), EIO);
  EXPECT_EQ(err(truncate(doc.c_str(), 0)), EIO);
  EXPECT_EQ(err(unlink(doc.c_str())), EIO);
  Request r = request(DORN_REQ_GET_IMMUTABLE);
  EXPECT_EQ(call(doc, &r), EIO);
  // Attributes are stored apart from the state, under their backing names.
  EXPECT_EQ(err(setxattr(doc.c_str(), "archive.RMx", "1", 1, 0)), 0);
  EXPECT_EQ(err(getxattr((backing + "/doc").c_str(), "trusted.archive.RMx", nullptr, 0)), 0);
}

}  // namespace
}  // namespace dornfs_test
