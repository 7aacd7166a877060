// The collections file as the collection stand-ins (sum_groups, list_groups, ShowRegime) read it: the
// "collection" elements under the root "collections", each naming its mount and regime in attributes.
#pragma once

#include "xml_doc.h"

#include <string>
#include <vector>

enum class CollectionsRead {
  kRead,        // the file lists its collections (perhaps none)
  kUnparsable,  // the file cannot be read or parsed; reported on standard error
  kNoList,      // the root element is not "collections"
};

// Loads file into xml and, when it is read, the "collection" children of its root into *collections (in
// document order, pointing into xml). An unparsable file is reported as "TOOL: FILE: REASON".
CollectionsRead read_collections(const char *tool, const char *file, XmlDoc &xml,
                                 std::vector<const XmlElement *> *collections);
