// What attrfs remembers of the metafiles it generated, so that it generates each one as seldom as the
// rules allow: getattr (which needs only a metafile's length) and open reuse the text of a recent
// generation of the same document as long as nothing that the text depends on has changed.
//
// A text depends on the document's extended attributes, on the expiration time that the collection's file
// system keeps for it, and on the field template; of the file system's per-file state it shows nothing else
// (neither the immutable, the indefinite-retention nor the append-only flag), so those are no part of the
// key. The key of a generation holds what shows any change of its inputs: the document's device, inode,
// change and modification times (to the nanosecond) and size, the expiration time itself (a change of it
// through the per-file control call does not reach the change time that the kernel keeps cached for the
// collection's mount), and the template's device, inode, times and size. Every change of an attribute (a
// hold, a service class, a user field, any retention value kept as an attribute) moves the change time.
//
// A change time is only as fine as the clock that stamps it: a change in the same clock tick as the
// generation could leave the time as it was. A generation is therefore kept only when every change time in
// its key is older than the moment, taken before the generation read anything, at which it started; a
// later change then always carries a later time. Nothing else about the clock enters: a kept text is
// never trusted for its age, only for its key.
//
// Thread-safe: every function may run on any FUSE worker thread.
#ifndef ATTRFS_METAFILE_CACHE_H
#define ATTRFS_METAFILE_CACHE_H

#include "metafile_generator.h"

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <string>

// Everything a generated metafile depends on.
struct MetafileKey {
    struct stat document;       // fstat of the document's descriptor
    mf_expiration expiration;   // as the file system answered it, through the same descriptor
    struct stat field_template; // stat of the collection's field template
    struct timespec started;    // when the reading of the key began (not part of the comparison)
};

// Reads the key of the document open as fd, whose fstat is document, starting the clock first; false when
// the field template cannot be found (the generation then fails anyway, and nothing is kept).
bool metafile_key_read(int fd, const struct stat &document, MetafileKey *key);

// Keeps a text generated for key, unless a change time in key is not older than key.started.
void metafile_text_keep(const MetafileKey &key, const std::shared_ptr<const std::string> &text);

// The kept text whose key equals key in everything it depends on; NULL when there is none.
std::shared_ptr<const std::string> metafile_text_find(const MetafileKey &key);

#endif
