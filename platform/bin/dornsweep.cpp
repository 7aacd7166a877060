// dornsweep - stand-in for the cluster file system's policy engine, as far as the list programs see it.
//
//   dornsweep DIR --program P [--show TEXT] [--show-for PATTERN=TEXT]... [--opts TEXT] [--list FILE] [--split N]
//
// A document whose base name matches the shell pattern of a --show-for option (the first that matches)
// gets that option's SHOW text, as a rule that selects documents by name; the others get --show's text.
// Selects every regular file below DIR (never below the collection's utility directory, never across a
// mount), writes one policy list record per file in ascending inode order,
//
//   INODE GENERATION 0 SHOW -- ESCAPED_PATH
//
// (snapshot id 0; in the path a backslash is written as two and a newline as "\n") to FILE, and runs
// "P LIST FILE OPTS..." with the blank-separated words of OPTS. With --split N the records go in N
// consecutive parts FILE.1 to FILE.N and N programs run at once, one per part. The exit status is the
// program's (the first non-zero one of the parts; 128 + signal when one was killed), 2 for a usage error
// or a tree that cannot be scanned, 127 when the program cannot be started. Without --list the list goes
// to a new file in $TMPDIR (default /tmp), removed when the program has ended. Journals its own run.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <getopt.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dorn.h"
#include "journal.h"

extern char **environ;

namespace {

struct Options {
  std::string dir, program, show, opts, list;
  std::vector<std::pair<std::string, std::string>> show_for;  // name pattern, SHOW text
  long split = 1;
};

struct Document {
  uint64_t inode;
  uint32_t generation;
  std::string path;
};

[[noreturn]] void usage() {
  fprintf(stderr,
          "usage: dornsweep DIR --program P [--show TEXT] [--show-for PATTERN=TEXT]... [--opts TEXT] [--list FILE] "
          "[--split N]\n");
  exit(2);
}

[[noreturn]] void fail(const std::string &what) {
  fprintf(stderr, "dornsweep: %s: %s\n", what.c_str(), strerror(errno));
  exit(2);
}

Options parse(int argc, char **argv) {
  static const struct option longopts[] = {{"program", required_argument, nullptr, 'p'},
                                           {"show", required_argument, nullptr, 's'},
                                           {"show-for", required_argument, nullptr, 'f'},
                                           {"opts", required_argument, nullptr, 'o'},
                                           {"list", required_argument, nullptr, 'l'},
                                           {"split", required_argument, nullptr, 'n'},
                                           {nullptr, 0, nullptr, 0}};
  Options o;
  int c;
  while ((c = getopt_long(argc, argv, "", longopts, nullptr)) != -1) {
    switch (c) {
      case 'p': o.program = optarg; break;
      case 's': o.show = optarg; break;
      case 'f': {
        const char *eq = strchr(optarg, '=');
        if (eq == nullptr) usage();
        o.show_for.emplace_back(std::string(optarg, static_cast<size_t>(eq - optarg)), std::string(eq + 1));
        break;
      }
      case 'o': o.opts = optarg; break;
      case 'l': o.list = optarg; break;
      case 'n': {
        char *end = nullptr;
        errno = 0;
        o.split = strtol(optarg, &end, 10);
        if (errno != 0 || end == optarg || *end != '\0' || o.split < 1 || o.split > 64) usage();
        break;
      }
      default: usage();
    }
  }
  if (optind != argc - 1 || o.program.empty()) usage();
  o.dir = argv[optind];
  return o;
}

// The root of the mount that holds dir: the highest directory above it on the same device.
std::string mount_root(const std::string &dir) {
  std::string root = dir;
  struct stat st;
  if (stat(root.c_str(), &st) != 0) fail(root);
  while (root != "/") {
    std::string parent = root.substr(0, root.rfind('/'));
    if (parent.empty()) parent = "/";
    struct stat pst;
    if (stat(parent.c_str(), &pst) != 0 || pst.st_dev != st.st_dev) break;
    root = parent;
  }
  return root;
}

// Collects the regular files below directory fd `dir` at `path`, on device `dev`, skipping `skip`.
void collect(int dir, const std::string &path, dev_t dev, const std::string &skip, std::vector<Document> *out) {
  DIR *d = fdopendir(dir);
  if (d == nullptr) fail(path);
  errno = 0;
  while (struct dirent *de = readdir(d)) {
    if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) continue;
    std::string child = path == "/" ? "/" + std::string(de->d_name) : path + "/" + de->d_name;
    struct stat st;
    if (fstatat(dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed while the sweep runs
      fail(child);
    }
    if (st.st_dev != dev || child == skip) continue;
    if (S_ISREG(st.st_mode)) {
      out->push_back({static_cast<uint64_t>(st.st_ino), 0, child});
    } else if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(d), de->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        if (errno == ENOENT) continue;
        fail(child);
      }
      collect(sub, child, dev, skip, out);
    }
    errno = 0;
  }
  if (errno != 0) fail(path);
  closedir(d);
}

// Fills in each document's generation from the file system's inode scan (documents in inode order).
void add_generations(const std::string &dir, std::vector<Document> *docs) {
  dorn_fssnap_handle_t *fs = dorn_get_fssnaphandle_by_path(dir.c_str());
  if (fs == nullptr) fail(dir + ": not on a dornfs mount");
  dorn_iscan_t *scan = dorn_open_inodescan(fs, nullptr, nullptr);
  if (scan == nullptr) fail(dir + ": inode scan");
  const dorn_iattr_t *rec = nullptr;
  if (dorn_next_inode(scan, 0, &rec) != 0) fail(dir + ": inode scan");
  for (Document &d : *docs) {
    while (rec != nullptr && rec->inode < d.inode)
      if (dorn_next_inode(scan, 0, &rec) != 0) fail(dir + ": inode scan");
    if (rec != nullptr && rec->inode == d.inode) d.generation = rec->generation;
  }
  dorn_close_inodescan(scan);
  dorn_free_fssnaphandle(fs);
}

std::string escape(const std::string &path) {
  std::string out;
  for (char ch : path) {
    if (ch == '\\') out += "\\\\";
    else if (ch == '\n') out += "\\n";
    else out += ch;
  }
  return out;
}

// The SHOW text of a document: that of the first --show-for pattern its base name matches, else --show's.
const std::string &show_of(const Options &o, const std::string &path) {
  std::string name = path.substr(path.rfind('/') + 1);
  for (const auto &[pattern, text] : o.show_for)
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return text;
  return o.show;
}

void write_list(const std::string &file, const std::vector<Document> &docs, size_t from, size_t to,
                const Options &o) {
  FILE *f = fopen(file.c_str(), "we");
  if (f == nullptr) fail(file);
  for (size_t i = from; i < to; ++i)
    fprintf(f, "%llu %u 0 %s -- %s\n", static_cast<unsigned long long>(docs[i].inode), docs[i].generation,
            show_of(o, docs[i].path).c_str(), escape(docs[i].path).c_str());
  if (fclose(f) != 0) fail(file);
}

pid_t start(const Options &o, const std::string &list) {
  std::vector<std::string> words = {o.program, "LIST", list};
  std::istringstream opts(o.opts);
  for (std::string w; opts >> w;) words.push_back(w);
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    fprintf(stderr, "dornsweep: cannot run %s: %s\n", o.program.c_str(), strerror(rc));
    return -1;
  }
  return pid;
}

int wait_status(pid_t pid) {
  if (pid < 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv, argv + argc);
  args[0] = "dornsweep";
  journal(args);
  Options o = parse(argc, argv);
  char real[PATH_MAX];
  if (realpath(o.dir.c_str(), real) == nullptr) fail(o.dir);
  std::string dir = real;
  std::string root = mount_root(dir);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) fail(dir);
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    fail(dir);
  }

  std::vector<Document> docs;
  int top = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) fail(dir);
  collect(top, dir, st.st_dev, root == "/" ? "/utility" : root + "/utility", &docs);
  std::sort(docs.begin(), docs.end(), [](const Document &a, const Document &b) { return a.inode < b.inode; });
  add_generations(dir, &docs);

  bool temporary = o.list.empty();
  if (temporary) {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dornsweep.XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) fail(tmpl);
    close(fd);
    o.list = tmpl;
  }

  std::vector<std::string> lists;
  if (o.split == 1) {
    lists.push_back(o.list);
    write_list(o.list, docs, 0, docs.size(), o);
  } else {
    size_t n = static_cast<size_t>(o.split);
    for (size_t i = 0; i < n; ++i) {
      lists.push_back(o.list + "." + std::to_string(i + 1));
      write_list(lists.back(), docs, docs.size() * i / n, docs.size() * (i + 1) / n, o);
    }
  }

  std::vector<pid_t> runs;
  for (const std::string &list : lists) runs.push_back(start(o, list));
  int status = 0;
  for (pid_t pid : runs) {
    int s = wait_status(pid);
    if (status == 0) status = s;
  }
  if (temporary) {
    for (const std::string &list : lists) unlink(list.c_str());
    if (o.split != 1) unlink(o.list.c_str());
  }
  return status;
}
