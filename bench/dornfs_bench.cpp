// dornfs_bench.cpp - the cost of going through dornfs: walks a tree of 10,000 small files, stat-ing
// and reading every one, through a dornfs mount and through libfuse's plain pass-through
// (fuse_passthrough_peer) mounted over the same tree with dornfs's mount options, so both take the
// same FUSE round trips and the difference is dornfs's own work. The walk straight in the backing
// directory is measured too: the floor that no FUSE file system reaches.
//
// Runs as root inside the sandbox. The tree lives on a disk file system (/var/tmp); each way is
// walked once to warm the caches, then the three ways alternate (bench_alternate.h). The output
// ends with "ratio disk DORNFS DIRECT" and, last, the medians "DORNFS PEER" in seconds.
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
const int kRuns = 7;

// dornfs's own mount options (dornfs_main.cpp) less its names: kernel caches and timeouts alike.
const char kPeerOptions[] =
    "allow_other,default_permissions,use_ino,hard_remove,kernel_cache,entry_timeout=60,attr_timeout=60";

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

}  // namespace

int main() {
  char templ[] = "/var/tmp/dornfs-bench.XXXXXX";
  if (mkdtemp(templ) == nullptr) {
    perror("dornfs_bench: mkdtemp");
    return 1;
  }
  std::string top(templ), backing = top + "/backing", mnt = top + "/mnt", peer_mnt = top + "/peer";
  std::vector<double> medians;
  if (mkdir(backing.c_str(), 0755) == 0 && make_tree(backing)) {
    dornfs_test::PrivateMount mount(backing, mnt);
    PeerMount peer(backing, peer_mnt);
    if (mount.mounted() && peer.mounted() && timed_walk(mnt) > 0 && timed_walk(peer_mnt) > 0 &&
        timed_walk(backing) > 0)
      medians = bench::alternate_all({[&] { return timed_walk(mnt); }, [&] { return timed_walk(peer_mnt); },
                                      [&] { return timed_walk(backing); }},
                                     kRuns);
  }
  int rc = 1;
  if (medians.size() == 3) {
    printf("%d files of %zu bytes, stat and read: dornfs %.3f s, pass-through %.3f s, direct %.3f s\n",
           kDirs * kFilesPerDir, kFileSize, medians[0], medians[1], medians[2]);
    bench::print_ratio("disk", medians[0], medians[2]);
    bench::print_medians({medians[0], medians[1]});
    rc = 0;
  } else {
    fprintf(stderr, "dornfs_bench: could not build, mount or walk the tree under %s\n", top.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(top, ec);
  return rc;
}
