// Stand-in for the cluster's collection count: "sum_groups COLLECTIONS_FILE" prints how many collections
// the collections file lists. Exit status 2, with nothing printed, when the file cannot be parsed or its
// root is not "collections". Every run journals.
#include "collections_file.h"
#include "journal.h"

#include <cstdio>

namespace {

constexpr int kUnparsable = 2;

}  // namespace

int main(int argc, char **argv) {
  const char *tool = tool_name(argv[0]);
  journal_run(tool, argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: sum_groups COLLECTIONS_FILE\n");
    return kUnparsable;
  }
  XmlDoc xml;
  std::vector<const XmlElement *> collections;
  if (read_collections(tool, argv[1], xml, &collections) != CollectionsRead::kRead) return kUnparsable;
  printf("%zu\n", collections.size());
  return 0;
}
