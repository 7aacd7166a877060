// dornfs_xattr_names.h - which extended attribute names the clients of a dornfs mount may use.
//
// "archive.NAME" is served under that name and stored as "trusted.archive.NAME", so that only
// dornfs can reach it in the backing tree; "user.NAME" passes through unchanged. Everything else,
// and the "trusted." names dornfs keeps for itself in particular, is out of the clients' reach.
#ifndef DORNFS_XATTR_NAMES_H
#define DORNFS_XATTR_NAMES_H

#include <stddef.h>

#include <string>

enum class dornfs_xattr_access { get, change };

// The backing name for a client's name: 0, or -errno for a name the client may not use that way
// (ENODATA to read and EPERM to change a "trusted." name, EOPNOTSUPP to change other namespaces).
int dornfs_xattr_backing_name(const char *name, dornfs_xattr_access access, std::string *backing);

// Whether a client's name is one of the retention attributes ("archive.NAME").
bool dornfs_xattr_is_archive(const char *name);

// Turns a backing list of names (NUL-terminated, back to back) into the list the client sees.
std::string dornfs_xattr_client_list(const char *list, size_t len);

#endif
