// Stand-in for the cluster's volume probe: "probe_volume_ready PATH" exits with 0 when PATH is the mount
// point of a mounted file system, with 1 when it is not (or does not exist) or when it is listed (one path
// a line) in the node's state file /tmp/vemk_state/not_mounted; 2 and usage for other arguments. Every run
// journals.
//
// PATH is a mount point when it, or the path it resolves to, is the mount point of an entry of this
// process's mount table (/proc/self/mountinfo, so bind mounts count); without a readable table, when it is
// a directory on another device than its parent, or the root. The daemons ask before they start and while
// they wait for their file systems, so the probe is one small static program.
#include "journal.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

namespace {

const char kNotMounted[] = "/tmp/vemk_state/not_mounted";
const char kMountTable[] = "/proc/self/mountinfo";

constexpr int kMounted = 0;
constexpr int kNotMountPoint = 1;
constexpr int kUsage = 2;

// Whether a line of the regular file equals path or, when path holds newlines, one of its lines.
bool listed(const char *file, const std::string &path) {
  struct stat st;
  if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FILE *in = fopen(file, "re");
  if (in == nullptr) return false;
  bool found = false;
  char *line = nullptr;
  size_t size = 0;
  for (ssize_t n; !found && (n = getline(&line, &size, in)) >= 0;) {
    std::string entry(line, static_cast<size_t>(n));
    if (!entry.empty() && entry.back() == '\n') entry.pop_back();
    size_t begin = 0;
    while (!found && begin <= path.size()) {
      size_t end = path.find('\n', begin);
      if (end == std::string::npos) end = path.size();
      found = path.compare(begin, end - begin, entry) == 0;
      begin = end + 1;
    }
  }
  free(line);
  fclose(in);
  return found;
}

// The mount point field of the table's escaped form: "\040" and the like stand for one byte.
std::string unescaped(const char *field) {
  std::string out;
  for (const char *p = field; *p != '\0'; ++p) {
    if (p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' && p[3] <= '7') {
      out += static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
      p += 3;
    } else {
      out += *p;
    }
  }
  return out;
}

// Whether path or resolved is a mount point of the table; -1 when the table cannot be read.
int in_mount_table(const std::string &path, const std::string &resolved) {
  FILE *in = fopen(kMountTable, "re");
  if (in == nullptr) return -1;
  bool found = false;
  char *line = nullptr;
  size_t size = 0;
  while (!found && getline(&line, &size, in) >= 0) {
    // "ID PARENT MAJOR:MINOR ROOT MOUNT_POINT ...": the fifth field.
    char *save = nullptr;
    char *field = strtok_r(line, " ", &save);
    for (int i = 1; i < 5 && field != nullptr; ++i) field = strtok_r(nullptr, " ", &save);
    if (field == nullptr) continue;
    std::string target = unescaped(field);
    found = target == path || target == resolved;
  }
  free(line);
  fclose(in);
  return found ? 1 : 0;
}

// Without a mount table: a directory on another device than its parent, or the root itself.
bool device_boundary(const char *path, const struct stat &st) {
  struct stat parent;
  if (!S_ISDIR(st.st_mode) || stat((std::string(path) + "/..").c_str(), &parent) != 0) return false;
  return st.st_dev != parent.st_dev || st.st_ino == parent.st_ino;
}

}  // namespace

int main(int argc, char **argv) {
  journal_run(tool_name(argv[0]), argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: probe_volume_ready PATH\n");
    return kUsage;
  }
  const char *path = argv[1];
  struct stat st;
  if (stat(path, &st) != 0 || listed(kNotMounted, path)) return kNotMountPoint;
  char resolved[PATH_MAX];
  std::string canonical = realpath(path, resolved) != nullptr ? resolved : path;
  int found = in_mount_table(path, canonical);
  if (found < 0) return device_boundary(path, st) ? kMounted : kNotMountPoint;
  return found == 1 ? kMounted : kNotMountPoint;
}
