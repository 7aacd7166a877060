// Stand-in for the cluster's compliance query: "ShowRegime PATH" exits with the compliance regime (1, 2
// or 3) of the collection that holds PATH, as /vemk_utility/config/collections.middleware.xml records it:
// the collection whose mount is PATH or a directory above it, the longest such mount when several are (the
// first of equal ones). Exit status 4 when no collection holds PATH, the holder's regime is not 1, 2 or 3,
// a collection names no mount (or the holder no regime) or the file cannot be parsed. Every run journals.
#include "collections_file.h"
#include "journal.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kCollectionsFile[] = "/vemk_utility/config/collections.middleware.xml";
constexpr int kNoRegime = 4;

// An attribute's value as a word of the shell: without its trailing newlines.
std::string word(const std::string &value) {
  size_t end = value.find_last_not_of('\n');
  return end == std::string::npos ? "" : value.substr(0, end + 1);
}

bool holds(const std::string &mount, const std::string &path) {
  return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

}  // namespace

int main(int argc, char **argv) {
  const char *tool = tool_name(argv[0]);
  journal_run(tool, argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: ShowRegime PATH\n");
    return kNoRegime;
  }
  const std::string path = argv[1];
  XmlDoc xml;
  std::vector<const XmlElement *> collections;
  if (read_collections(tool, kCollectionsFile, xml, &collections) != CollectionsRead::kRead) return kNoRegime;
  std::string best, regime;
  for (const XmlElement *collection : collections) {
    const std::string *mount = collection->attribute("mount");
    if (mount == nullptr) return kNoRegime;
    if (std::string m = word(*mount); holds(m, path) && m.size() > best.size()) {
      const std::string *value = collection->attribute("regime");
      if (value == nullptr) return kNoRegime;
      best = m;
      regime = word(*value);
    }
  }
  if (regime == "1" || regime == "2" || regime == "3") return regime[0] - '0';
  fprintf(stderr, "ShowRegime: no collection holds %s\n", argv[1]);
  return kNoRegime;
}
