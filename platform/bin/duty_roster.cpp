// Stand-in for the cluster's status script: `duty_roster -status` prints the workload status, the process
// status files of every node gathered into one document that the balancer reads:
//
//   <STATUS><COLLECTIONS>
//     <COLLECTION TYPE="standard" MOUNT="/vemk_collections/c1">
//       <NODE ID="node1">
//         <COMPONENT TYPE="singleton" NAME="indexer" ENABLED="true" RUNNING="true" MANAGER_RUNNING="true"
//                    UNSUCCESSFUL_STARTS="0" UNSUCCESSFUL_START_TIME=""/>
//
// Real mode: one COLLECTION per entry of the collections file (TYPE from "collection/type" of the
// collection's collection.xml, "undefined" when it has none), one NODE per node directory under
// "/vemk_utility/load/collections/" + mount, one COMPONENT per process status file in it (NAME the file
// name, TYPE from collection_definitions.xml, "undefined" when the collection type does not list it; the
// flags and counts from the file; MANAGER_RUNNING "true" exactly when another process holds a write lock on
// the file, asked with F_GETLK and never taken). Exit status 2, and nothing printed, when a file cannot be
// parsed.
//
// Fixture mode: with $VEMK_DUTY_ROSTER_STATUS it prints that file unchanged and exits with
// $VEMK_DUTY_ROSTER_EXIT (default 0). Every run journals.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "journal.h"
#include "xml_doc.h"

namespace {

const char kCollectionsFile[] = "/vemk_utility/config/collections.middleware.xml";
const char kDefinitionsFile[] = "/vemk_utility/config/collection_definitions.xml";
const char kLoadCollections[] = "/vemk_utility/load/collections/";
const char kUndefined[] = "undefined";
// A process status file is one block of this size: the text, a NUL, blanks.
constexpr size_t kStatusBlock = 65536;

constexpr int kUnparsable = 2;

struct Failure {
  std::string what;
};

std::string escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The attribute's value; empty when the element has none of that name.
std::string attribute(const XmlElement *element, const char *name) {
  const std::string *value = element->attribute(name);
  return value != nullptr ? *value : "";
}

std::string child_text(const XmlElement *parent, const char *name, bool *found) {
  const XmlElement *child = parent->child(name);
  *found = child != nullptr;
  return child != nullptr ? child->text : "";
}

// Names of the entries of dir of the wanted kind, sorted; none when dir does not exist.
std::vector<std::string> entries(const std::string &dir, bool directories) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent *e = readdir(d)) {
    std::string name = e->d_name;
    struct stat st;
    if (name == "." || name == ".." || lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    if (directories ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Component kinds by collection type and component name, from the definitions file.
std::map<std::string, std::map<std::string, std::string>> read_definitions() {
  std::map<std::string, std::map<std::string, std::string>> kinds;
  XmlDoc xml;
  if (!xml.load_file(kDefinitionsFile)) throw Failure{std::string(kDefinitionsFile) + ": " + xml.error()};
  for (const auto &type : xml.root()->children) {
    auto &components = kinds[type->name];
    for (const auto &child : type->children) {
      const XmlElement *c = child.get();
      bool has_name = false, has_kind = false;
      std::string name = child_text(c, "NAME", &has_name);
      std::string kind = child_text(c, "TYPE", &has_kind);
      if (has_name && has_kind && components.count(name) == 0) components[name] = kind;
    }
  }
  return kinds;
}

std::vector<std::string> read_mounts() {
  std::vector<std::string> mounts;
  XmlDoc xml;
  if (!xml.load_file(kCollectionsFile)) throw Failure{std::string(kCollectionsFile) + ": " + xml.error()};
  for (const auto &c : xml.root()->children) mounts.push_back(attribute(c.get(), "mount"));
  return mounts;
}

std::string collection_type(const std::string &mount) {
  XmlDoc xml;
  if (!xml.load_file((mount + "/utility/config/collection.xml").c_str())) return kUndefined;
  bool found = false;
  std::string type = child_text(xml.root(), "type", &found);
  return found ? type : kUndefined;
}

// Whether another process holds a lock on the file that would conflict with a write lock.
bool locked_by_other(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw Failure{path + ": cannot open"};
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int rc = fcntl(fd, F_GETLK, &lock);
  close(fd);
  if (rc != 0) throw Failure{path + ": cannot test its lock"};
  return lock.l_type != F_UNLCK;
}

// The first size bytes of the file (fewer when it is shorter); empty when it cannot be read.
std::string read_prefix(const std::string &path, size_t size) {
  std::string block(size, '\0');
  size_t got = 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  while (got < size) {
    ssize_t n = read(fd, block.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  block.resize(got);
  return block;
}

// The COMPONENT element of one process status file.
std::string component(const std::string &path, const std::string &name, const std::string &kind) {
  std::string block = read_prefix(path, kStatusBlock);
  block.resize(std::min(block.size(), block.find('\0')));
  XmlDoc xml;
  if (!xml.load_text(block) || xml.root()->name != "management") throw Failure{path + ": not a process status file"};
  const char *elements[] = {"managee_is_running", "managee_is_enabled", "managee_unsuccessful_starts",
                            "managee_unsuccessful_start_attempt_time"};
  std::string values[4];
  for (int i = 0; i < 4; ++i) {
    bool found = false;
    values[i] = child_text(xml.root(), elements[i], &found);
    if (!found) throw Failure{path + ": no " + elements[i]};
  }
  return "        <COMPONENT TYPE=\"" + escaped(kind) + "\" NAME=\"" + escaped(name) + "\" ENABLED=\"" +
         escaped(values[1]) + "\" RUNNING=\"" + escaped(values[0]) + "\" MANAGER_RUNNING=\"" +
         (locked_by_other(path) ? "true" : "false") + "\" UNSUCCESSFUL_STARTS=\"" + escaped(values[2]) +
         "\" UNSUCCESSFUL_START_TIME=\"" + escaped(values[3]) + "\"/>\n";
}

std::string status() {
  const auto kinds = read_definitions();
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STATUS>\n  <COLLECTIONS>\n";
  for (const std::string &mount : read_mounts()) {
    const std::string type = collection_type(mount);
    out += "    <COLLECTION TYPE=\"" + escaped(type) + "\" MOUNT=\"" + escaped(mount) + "\">\n";
    const std::string dir = kLoadCollections + mount;
    for (const std::string &node : entries(dir, true)) {
      out += "      <NODE ID=\"" + escaped(node) + "\">\n";
      for (const std::string &name : entries(dir + "/" + node, false)) {
        std::string kind = kUndefined;
        if (auto t = kinds.find(type); t != kinds.end())
          if (auto c = t->second.find(name); c != t->second.end()) kind = c->second;
        out += component(dir + "/" + node + "/" + name, name, kind);
      }
      out += "      </NODE>\n";
    }
    out += "    </COLLECTION>\n";
  }
  out += "  </COLLECTIONS>\n</STATUS>\n";
  return out;
}

// Copies the fixture file to standard output unchanged.
int fixture(const char *file) {
  FILE *in = fopen(file, "rbe");
  if (in == nullptr) {
    fprintf(stderr, "duty_roster: cannot read %s\n", file);
    return kUnparsable;
  }
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) fwrite(buffer, 1, n, stdout);
  fclose(in);
  fflush(stdout);
  const char *code = getenv("VEMK_DUTY_ROSTER_EXIT");
  return code != nullptr && *code != '\0' ? atoi(code) : 0;
}

}  // namespace

int main(int argc, char **argv) {
  journal_run("duty_roster", argc, argv);
  if (argc != 2 || strcmp(argv[1], "-status") != 0) {
    fprintf(stderr, "usage: duty_roster -status\n");
    return kUnparsable;
  }
  if (const char *file = getenv("VEMK_DUTY_ROSTER_STATUS"); file != nullptr && *file != '\0') return fixture(file);

  int rc = 0;
  try {
    std::string text = status();
    fputs(text.c_str(), stdout);
  } catch (const Failure &f) {
    fprintf(stderr, "duty_roster: %s\n", f.what.c_str());
    rc = kUnparsable;
  } catch (...) {
    fprintf(stderr, "duty_roster: cannot build the status\n");
    rc = kUnparsable;
  }
  return rc;
}
