// dornfs_bench.cpp - the cost of going through dornfs: walks a tree of 10,000 small files, stat-ing
// and reading every one, through a dornfs mount and directly in its backing directory.
//
// Runs as root inside the sandbox. The tree lives on a disk file system (/var/tmp); each way is
// walked once to warm the caches and then timed as the best of three walks. The last line holds the
// two times in seconds: "DORNFS DIRECT".
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "dornfs_harness.h"

namespace {

const int kDirs = 100;
const int kFilesPerDir = 100;
const size_t kFileSize = 1024;
const int kRuns = 3;

double now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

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

// Best time of kRuns walks after one warming walk, or -1 when a walk fails.
double time_walks(const std::string &root) {
  const long expected = static_cast<long>(kDirs) * kFilesPerDir * static_cast<long>(kFileSize);
  if (walk(root) != expected) return -1;
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    double start = now();
    if (walk(root) != expected) return -1;
    best = std::min(best, now() - start);
  }
  return best;
}

}  // namespace

int main() {
  char templ[] = "/var/tmp/dornfs-bench.XXXXXX";
  if (mkdtemp(templ) == nullptr) {
    perror("dornfs_bench: mkdtemp");
    return 1;
  }
  std::string top(templ), backing = top + "/backing", mnt = top + "/mnt";
  int rc = 1;
  double through = -1, direct = -1;
  if (mkdir(backing.c_str(), 0755) == 0 && make_tree(backing)) {
    dornfs_test::PrivateMount mount(backing, mnt);
    if (mount.mounted()) {
      through = time_walks(mnt);
      direct = time_walks(backing);
    }
  }
  if (through > 0 && direct > 0) {
    printf("%d files of %zu bytes, stat and read: dornfs %.3f s, direct %.3f s\n", kDirs * kFilesPerDir, kFileSize,
           through, direct);
    printf("%.6f %.6f\n", through, direct);
    rc = 0;
  } else {
    fprintf(stderr, "dornfs_bench: could not build, mount or walk the tree under %s\n", top.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(top, ec);
  return rc;
}
