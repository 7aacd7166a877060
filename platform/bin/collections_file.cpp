// Reading the collections file for the collection stand-ins.
#include "collections_file.h"

#include <cstdio>

CollectionsRead read_collections(const char *tool, const char *file, XmlDoc &xml,
                                 std::vector<const XmlElement *> *collections) {
  if (!xml.load_file(file)) {
    fprintf(stderr, "%s: %s: %s\n", tool, file, xml.error().c_str());
    return CollectionsRead::kUnparsable;
  }
  if (xml.root()->name != "collections") return CollectionsRead::kNoList;
  // Cleared only here, so on kUnparsable or kNoList the caller's vector keeps its earlier
  // contents.
  collections->clear();
  // Only direct children of the root count: a "collection" element nested deeper is not taken, and
  // children with other names are skipped.
  for (const auto &child : xml.root()->children)
    if (child->name == "collection") collections->push_back(child.get());
  return CollectionsRead::kRead;
}
