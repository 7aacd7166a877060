/*
 * On-disk records of a message catalogue file.
 *
 * A catalogue file is a 28-byte header, a chain of 28-byte set records and, per set, an array of 12-byte
 * message records and a block of NUL-ended UTF-8 texts. Every number is a signed 32-bit integer stored
 * big-endian; every offset counts bytes from the start of the file, except a message's text offset, which
 * counts from the start of its set's text data. Valid sets follow the chain in ascending id order and the
 * messages of a set lie in ascending id order; ids start at 1.
 *
 * The structures below hold the records in host order once converted with the ntoh_* functions; a
 * catalogue writer fills them in host order and turns them to file order with the hton_* functions.
 */
#ifndef QEN_CATFILE_H
#define QEN_CATFILE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEN_CAT_MAGIC "*nazgul*"  /* the first eight bytes of every catalogue file, without a NUL */
#define QEN_CAT_MAGIC_LEN 8
#define QEN_CAT_MAJOR 1           /* the only major version read */

/* MCHeaderT: the header at offset 0. */
typedef struct {
  char magic[QEN_CAT_MAGIC_LEN];
  int32_t major;     /* must be QEN_CAT_MAJOR */
  int32_t minor;     /* not examined */
  int32_t flags;     /* not examined */
  int32_t num_sets;  /* number of valid sets, at least 1 */
  int32_t first_set; /* offset of the first set record */
} MCHeaderT;

/* MCSetTDisk: one set record; the records form a chain through next_set. */
typedef struct {
  int32_t set_id;
  int32_t next_set;  /* offset of the next set record */
  int32_t msgs;      /* offset of this set's message records */
  int32_t data;      /* offset of this set's text data */
  int32_t data_len;  /* length of the text data in bytes */
  int32_t num_msgs;
  int32_t invalid;   /* non-zero: a deleted set, skipped and not counted */
} MCSetTDisk;

/* MCMsgTDisk: one message record. */
typedef struct {
  int32_t msg_id;
  int32_t offset;    /* offset of the text within the set's text data */
  int32_t invalid;   /* kept, not consulted by lookups */
} MCMsgTDisk;

void hton_MCHeaderT(MCHeaderT *h);
void ntoh_MCHeaderT(MCHeaderT *h);
void hton_MCSetTDisk(MCSetTDisk *s);
void ntoh_MCSetTDisk(MCSetTDisk *s);
void hton_MCMsgTDisk(MCMsgTDisk *m);
void ntoh_MCMsgTDisk(MCMsgTDisk *m);

#ifdef __cplusplus
}
#endif

#endif
