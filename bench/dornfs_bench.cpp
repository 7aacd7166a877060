// dornfs_bench.cpp - the cost of going through dornfs, against libfuse's plain pass-through
// (fuse_passthrough_peer) mounted over the same backing tree with dornfs's mount options, so both take
// the same FUSE round trips and the difference is dornfs's own work. One job per program, chosen at
// build time:
//  - the walk (default): stats and reads every file of a tree of 10,000 small files;
//  - the copy (DORNFS_BENCH_COPY): copies a 256 MiB file into the mount in 128 KiB pieces, as cp does,
//    each piece a write that dornfs checks against the file's retention state.
// The same job straight in the backing directory is measured too: the floor that no FUSE file system
// reaches.
//
// Runs as root inside the sandbox. The files live on a disk file system (/var/tmp); each way runs once
// to warm the caches, then the three ways alternate (bench_alternate.h). The output ends with
// "ratio disk DORNFS DIRECT" and, last, the medians "DORNFS PEER" in seconds.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_alternate.h"
#include "dornfs_harness.h"

namespace {

const int kDirs = 100;
const int kFilesPerDir = 100;
const size_t kFileSize = 1024;
#ifdef DORNFS_BENCH_COPY
constexpr bool kCopy = true;
#else
constexpr bool kCopy = false;
#endif
const int kRuns = 7;
const size_t kCopyBytes = size_t{256} << 20;
const size_t kCopyPiece = size_t{128} << 10;

// dornfs's own mount options (dornfs_main.cpp) less its names: kernel caches and timeouts alike.
const char kPeerOptions[] =
    "allow_other,default_permissions,use_ino,hard_remove,kernel_cache,entry_timeout=60,attr_timeout=60,big_writes";

bool make_tree(const std::string &root) {
  std::string content(kFileSize, 'x');
  for (int d = 0; d < kDirs; ++d) {
    std::string dir = root + "/d" + std::to_string(d);
    if (mkdir(dir.c_str(), 0755) != 0) return false;
    for (int f = 0; f < kFilesPerDir; ++f) {
      std::string path = dir + "/f" + std::to_string(f);
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd == -1) return false;
      bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
      close(fd);
      if (!ok) return false;
    }
  }
  return true;
}

// Stats and reads every file below dir; returns the number of bytes read, or -1.
long walk(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  long total = 0;
  char buf[4096];
  while (struct dirent *de = readdir(d)) {
    if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) continue;
    std::string path = dir + "/" + de->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      total = -1;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      long sub = walk(path);
      if (sub < 0) {
        total = -1;
        break;
      }
      total += sub;
      continue;
    }
    int fd = open(path.c_str(), O_RDONLY);
    if (fd == -1) {
      total = -1;
      break;
    }
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) total += n;
    close(fd);
  }
  closedir(d);
  return total;
}

// One timed walk of the tree below root: its time, or -1 when it fails.
double timed_walk(const std::string &root) {
  const long expected = static_cast<long>(kDirs) * kFilesPerDir * static_cast<long>(kFileSize);
  double start = bench::now();
  return walk(root) == expected ? bench::now() - start : -1;
}

// A file of kCopyBytes at path; false when it cannot be written.
bool make_source(const std::string &path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd == -1) return false;
  std::string piece(kCopyPiece, 'x');
  bool ok = true;
  for (size_t done = 0; ok && done < kCopyBytes; done += piece.size())
    ok = write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
  return close(fd) == 0 && ok;
}

// Copies source to a new file in dir (timed) and removes the copy again (not timed): the time of the
// copy, or -1 when it fails.
double timed_copy(const std::string &source, const std::string &dir) {
  std::string target = dir + "/copy";
  std::vector<char> buf(kCopyPiece);
  double start = bench::now();
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  size_t copied = 0;
  ssize_t n = in == -1 || out == -1 ? -1 : 0;
  while (n >= 0 && (n = read(in, buf.data(), buf.size())) > 0) {
    if (write(out, buf.data(), static_cast<size_t>(n)) != n) n = -1;
    else copied += static_cast<size_t>(n);
  }
  bool ok = out != -1 && close(out) == 0 && n == 0 && copied == kCopyBytes;
  double took = bench::now() - start;
  if (in != -1) close(in);
  if (unlink(target.c_str()) != 0) ok = false;
  return ok ? took : -1;
}

// The peer mounted over `source` at `mount` for the object's lifetime.
class PeerMount {
 public:
  PeerMount(const std::string &source, const std::string &mount) : mount_(mount) {
    mkdir(mount.c_str(), 0755);
    struct stat before;
    if (stat(mount.c_str(), &before) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
      execl(PEER_PROGRAM, "fuse_passthrough_peer", source.c_str(), mount.c_str(), "-f", "-o", kPeerOptions,
            static_cast<char *>(nullptr));
      _exit(127);
    }
    if (pid == -1) return;
    for (int i = 0; i < 200; ++i) {  // up to 10 s
      struct stat st;
      if (stat(mount.c_str(), &st) == 0 && st.st_dev != before.st_dev) {
        pid_ = pid;
        return;
      }
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      struct timespec pause = {0, 50 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  ~PeerMount() {
    if (pid_ <= 0) return;
    if (umount2(mount_.c_str(), 0) != 0) umount2(mount_.c_str(), MNT_DETACH);
    waitpid(pid_, nullptr, 0);
  }
  PeerMount(const PeerMount &) = delete;
  PeerMount &operator=(const PeerMount &) = delete;
  bool mounted() const { return pid_ > 0; }

 private:
  std::string mount_;
  pid_t pid_ = -1;
};

// The medians of the job through dornfs at mnt, the peer at peer_mnt and straight in backing, all three
// over the same tree; empty when a way fails.
std::vector<double> run_job(const std::string &top, const std::string &backing, const std::string &mnt,
                            const std::string &peer_mnt) {
  std::string source = top + "/source";
  if (kCopy ? !make_source(source) : !make_tree(backing)) return {};
  auto job = [&source](const std::string &dir) { return kCopy ? timed_copy(source, dir) : timed_walk(dir); };
  dornfs_test::PrivateMount mount(backing, mnt);
  PeerMount peer(backing, peer_mnt);
  if (!mount.mounted() || !peer.mounted() || job(mnt) < 0 || job(peer_mnt) < 0 || job(backing) < 0) return {};
  return bench::alternate_all({[&] { return job(mnt); }, [&] { return job(peer_mnt); }, [&] { return job(backing); }},
                              kRuns);
}

}  // namespace

int main() {
  char templ[] = "/var/tmp/dornfs-bench.XXXXXX";
  if (mkdtemp(templ) == nullptr) {
    perror("dornfs_bench: mkdtemp");
    return 1;
  }
  std::string top(templ), backing = top + "/backing", mnt = top + "/mnt", peer_mnt = top + "/peer";
  std::vector<double> medians;
  if (mkdir(backing.c_str(), 0755) == 0) medians = run_job(top, backing, mnt, peer_mnt);
  int rc = 1;
  if (medians.size() == 3) {
    if (kCopy)
      printf("copying %zu MiB in %zu KiB pieces", kCopyBytes >> 20, kCopyPiece >> 10);
    else
      printf("%d files of %zu bytes, stat and read", kDirs * kFilesPerDir, kFileSize);
    printf(": dornfs %.3f s, pass-through %.3f s, direct %.3f s\n", medians[0], medians[1], medians[2]);
    bench::print_ratio("disk", medians[0], medians[2]);
    bench::print_medians({medians[0], medians[1]});
    rc = 0;
  } else {
    fprintf(stderr, "dornfs_bench: could not prepare, mount or run the job under %s\n", top.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(top, ec);
  return rc;
}
