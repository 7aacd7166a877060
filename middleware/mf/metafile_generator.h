// The metafile generator shared by attrfs and attrdump: a document's retention state as system fields,
// then its user fields, as the XML text that the file system shows in place of the document's content.
//
// Reentrant: all state is per call but the shared field template, read through its cache.
#ifndef METAFILE_GENERATOR_H
#define METAFILE_GENERATOR_H

#include <sys/stat.h>

#include <cstddef>
#include <ctime>

// The expiration time that the file system keeps for a document (getExpirationTime): rc 0 with time,
// or rc -1 when it could not be read.
struct mf_expiration {
    int rc;
    time_t time;
};

// Writes the metafile of the document open as fd into buf (buf_size bytes, cleared first), with the field
// template of the collection mount mount; path names the document in messages only. Every value is read
// through fd, so the text is that of the file the caller opened and judged, whatever happens to the path
// meanwhile; with fd -1 the text has no fields. With st, adjusts it to the text: size, block count,
// owner-write bit, modification time = change time. 0; -1 when the template is missing or cannot be listed,
// memory runs out, or the text would not fit (buf is then empty).
int mf_generate_metafile_fd(const char *mount, char *buf, size_t buf_size, struct stat *st, const char *path, int fd);

// The same with the expiration time already read through fd, for a caller that keeps it with the text.
int mf_generate_metafile_with(const char *mount, char *buf, size_t buf_size, struct stat *st, const char *path, int fd,
                              const mf_expiration &expiration);

// As mf_generate_metafile_fd for the file path names, opened (not through a symbolic link at path) with the caller's own
// rights; a file that cannot be opened gives the text without fields.
int mf_generate_metafile(const char *mount, char *buf, size_t buf_size, struct stat *st, const char *path);

// Adjusts st, the record of the document path, to a metafile of length bytes: size, block count,
// owner-write bit, modification time = change time (the generators' last step).
void mf_adjust_stat(struct stat *st, size_t length, const char *path);

#endif
