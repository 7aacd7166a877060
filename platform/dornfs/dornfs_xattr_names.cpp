// dornfs_xattr_names.cpp - mapping of attribute names between the mount's clients and the backing tree.
#include "dornfs_xattr_names.h"

#include <errno.h>
#include <string.h>

namespace {

const char kArchive[] = "archive.";
const char kUser[] = "user.";
const char kTrusted[] = "trusted.";
// kBackingArchive must stay kTrusted followed by kArchive, because the list filter strips
// strlen(kTrusted) characters from it to rebuild the client's "archive." name.
const char kBackingArchive[] = "trusted.archive.";

bool has_prefix(const char *name, const char *prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

}  // namespace

int dornfs_xattr_backing_name(const char *name, dornfs_xattr_access access, std::string *backing) {
  // For example, "archive.hold" becomes "trusted.archive.hold" and "user.tag" is kept as it is;
  // any other name leaves *backing untouched.
  if (has_prefix(name, kArchive)) {
    *backing = std::string(kTrusted) + name;
    return 0;
  }
  if (has_prefix(name, kUser)) {
    *backing = name;
    return 0;
  }
  // A read of any other name looks like a missing attribute, and a change is refused, with EPERM
  // only for "trusted." names.
  if (access == dornfs_xattr_access::get) return -ENODATA;
  return has_prefix(name, kTrusted) ? -EPERM : -EOPNOTSUPP;
}

bool dornfs_xattr_is_archive(const char *name) { return has_prefix(name, kArchive); }

std::string dornfs_xattr_client_list(const char *list, size_t len) {
  std::string out;
  for (size_t pos = 0; pos < len;) {
    const char *name = list + pos;
    // strnlen stops at the bytes that are left, so a last name without a NUL ends at len, and pos
    // += n + 1 then steps past len and ends the loop.
    size_t n = strnlen(name, len - pos);
    if (has_prefix(name, kBackingArchive))
      out.append(name + strlen(kTrusted), n - strlen(kTrusted)).push_back('\0');
    else if (has_prefix(name, kUser))
      out.append(name, n).push_back('\0');
    pos += n + 1;
  }
  return out;
}
