/*
 * Internals of the message catalogues, shared by the loader (qen_catload.cpp), the cache
 * (qen_catcache.cpp), the search path (qen_catpath.cpp) and the public calls (qen_cat.cpp).
 *
 * An open catalogue owns its file descriptor and its set array; each loaded set owns one memory block
 * with its message entries and texts. A catalogue is owned by the cache from its first successful open
 * until it is evicted or closed fully. Nothing here is thread-safe: callers serialise all uses.
 */
#ifndef QEN_CAT_INT_H
#define QEN_CAT_INT_H

#include "qen_cat.h"
#include "qen_catfile.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

/* One message of a loaded set. */
struct qen_cat_msg {
  int32_t msg_id;
  const char *text;   /* UTF-8, inside the set's block */
  char *local;        /* the text in the default code set of the moment the set was loaded */
  char *scratch;      /* room for conversions to other code sets: 2 * strlen(text) + 1 bytes */
};

/* One valid set: the fields of its record and, once loaded, its messages. */
struct qen_cat_set {
  MCSetTDisk rec;
  struct qen_cat_msg *msgs;  /* NULL until loaded; start of the set's block (malloc) */
};

struct qen_cat {
  int flags;                        /* flags given to the open call */
  int fd;                           /* close-on-exec, kept open to load sets on first use */
  int64_t file_size;                /* size when opened; every offset of the file is checked against it */
  std::vector<qen_cat_set> sets;    /* the valid sets in ascending set id order */
};

/* Loads the catalogue file at path (header and set chain, no set yet). NULL when the file cannot be
 * read or is not a well-formed catalogue. */
qen_cat_t *qen_cat_load_file(const char *path, int flags);

/* Loads a set's messages and texts. Result 0, or -1 when the set cannot be read or is malformed (the
 * set stays unloaded and a later lookup tries again). */
int qen_cat_load_set(qen_cat_t *cat, struct qen_cat_set *set);

/* Closes the catalogue's file and frees its sets and itself. */
void qen_cat_free(qen_cat_t *cat);

/* The cache: a held path is a hit of the search path; qen_cat_cache_use returns a held catalogue with its
 * use renewed and marks it in use. */
int qen_cat_cache_holds(const char *path);
qen_cat_t *qen_cat_cache_use(const char *path);
int qen_cat_cache_add(const char *path, qen_cat_t *cat);  /* 0, or -1 when no slot can be had */
int qen_cat_cache_release(qen_cat_t *cat);                /* 0, or -1 when not in use */
int qen_cat_cache_remove(qen_cat_t *cat);                 /* 0, or -1 when not held */

/* Searches the catalogue name for the locale along NLSPATH and loads the first candidate that loads. */
qen_cat_t *qen_cat_search(const char *name, int flags, const char *locale);

/* Loads the catalogue at path through the cache: a cached catalogue at once, else from the file. */
qen_cat_t *qen_cat_open_path(const char *path, int flags);

#endif
