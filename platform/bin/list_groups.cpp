// Stand-in for the cluster's collection list: "list_groups COLLECTIONS_FILE" prints the mount of every
// collection in the collections file, one per line; "list_groups COLLECTIONS_FILE N" only the mount of the
// N-th (from 1), with exit status 1 and nothing printed when there is none or it names no mount.
// A mount is printed as the query tools print an answer (an empty one prints nothing). Exit status 2 when
// the file cannot be parsed or its root is not "collections", and, for the whole list, when a collection
// names no mount (the mounts before it are printed). Every run journals.
#include "collections_file.h"
#include "journal.h"
#include "query_answer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kListed = 0;
constexpr int kNone = 1;
constexpr int kUnusable = 2;

int list_every_mount(const char *tool, const char *file) {
  XmlDoc xml;
  std::vector<const XmlElement *> collections;
  if (read_collections(tool, file, xml, &collections) != CollectionsRead::kRead) return kUnusable;
  for (const XmlElement *collection : collections) {
    const std::string *mount = collection->attribute("mount");
    if (mount == nullptr) return kUnusable;
    print_answer(*mount);
  }
  return kListed;
}

int list_one_mount(const char *tool, const char *file, const char *number) {
  if (*number == '\0' || strspn(number, "0123456789") != strlen(number)) {
    fprintf(stderr, "list_groups: N must be a number: '%s'\n", number);
    return kUnusable;
  }
  // 0 names no collection, nor does a number too large to count with.
  errno = 0;
  unsigned long long n = strtoull(number, nullptr, 10);
  if (errno == ERANGE || n > INT64_MAX) {
    fprintf(stderr, "list_groups: N out of range: '%s'\n", number);
    return kNone;
  }
  if (n == 0) return kNone;
  XmlDoc xml;
  std::vector<const XmlElement *> collections;
  switch (read_collections(tool, file, xml, &collections)) {
    case CollectionsRead::kUnparsable: return kUnusable;
    case CollectionsRead::kNoList: return kNone;
    case CollectionsRead::kRead: break;
  }
  if (n > collections.size()) return kNone;
  const std::string *mount = collections[n - 1]->attribute("mount");
  if (mount == nullptr) return kNone;
  print_answer(*mount);
  return kListed;
}

}  // namespace

int main(int argc, char **argv) {
  const char *tool = tool_name(argv[0]);
  journal_run(tool, argc, argv);
  if (argc == 2) return list_every_mount(tool, argv[1]);
  if (argc == 3) return list_one_mount(tool, argv[1], argv[2]);
  fprintf(stderr, "usage: list_groups COLLECTIONS_FILE [N]\n");
  return kUnusable;
}
