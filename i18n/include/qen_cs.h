/*
 * qen_cs.h - code-set handles, code-set names and table files of the internationalisation library.
 *
 * The library converts text between UTF-8, UCS-2 and the local code sets that the archive's programs
 * and files use. A code set is reached through a handle: UTF-8 and a byte pass-through ("OS") are
 * built in, every other code set is described by a table file found along a search path
 * (QENDIR/codeset, QENDIR, BINDIR/../generic/codeset, the working directory). qen_conv.h converts
 * with the handles; the message catalogues convert their texts to the default code set at load.
 *
 * Public headers of the library live in i18n/include/; the library target is `qen`.
 *
 * Thread safety: none. The defaults, the initialised flag and each handle's counters and shift states
 * are unguarded process-wide state; the logging toolkit calls the library under its own lock.
 */
#ifndef QEN_CS_H
#define QEN_CS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Code-set types (qen_cs_t.type). */
enum {
  QEN_CS_SBCS = 1,        /* ASCII-based single-byte: byte table */
  QEN_CS_DBCS = 2,        /* ASCII-based double-byte: lead-byte classes and pages */
  QEN_CS_MBCS = 3,        /* ASCII-based multibyte: character lengths and a page tree */
  QEN_CS_EBCDIC_DBCS = 4, /* EBCDIC double-byte with shift-out/shift-in */
  QEN_CS_UTF8 = 6,        /* built in */
  QEN_CS_EBCDIC_SBCS = 8, /* EBCDIC single-byte: built-in invariant table plus byte table */
  QEN_CS_PASSTHRU = 9,    /* byte pass-through (also any type not listed here) */
  QEN_CS_GB18030 = 10     /* two-byte and four-byte index ranges */
};

/* A code-set handle. Handles from qen_cs_new belong to their caller until qen_cs_free; the built-in
 * UTF-8 and OS handles live for the whole process. One handle serves one conversion at a time. */
typedef struct qen_cs {
  void *table;            /* the loaded table image, NULL for built-in code sets */
  uint16_t type;          /* QEN_CS_* */
  char name[32];          /* "UTF8", "OS", the table's code-set name, or empty for "INTERNAL37" */
  uint16_t substitutions; /* characters replaced since the count was last read (qen_check_subs) */
  uint8_t shared_table;   /* set: the table belongs to another handle and is not freed with this one */
  uint8_t from_utf8_state;/* 1 while output is in double-byte mode (EBCDIC double-byte only) */
  uint8_t to_utf8_state;  /* 1 while input is in double-byte mode (EBCDIC double-byte only) */
  uint32_t table_size;    /* size of the table image in bytes, 0 without a table */
} qen_cs_t;

/* Starts the library once (defaults from QEN_CODESET and the process locale); result 0. */
int qen_init(void);
/* Frees the default and OS-locale handles and the environment strings the library set; result 0. */
int qen_uninit(void);

/* Opens a code set by name ("ISO-8859-1", "utf-8", ...) or by table path; NULL when none is found.
 * The names that normalise to "UTF8" give the built-in UTF-8 handle. */
qen_cs_t *qen_cs_new(const char *name);
/* Frees a handle; NULL and the built-in handles are ignored. Result 0. */
int qen_cs_free(qen_cs_t *cs);
/* A new handle sharing the table of `cs` (NULL: the default code set), with counters and states 0. */
qen_cs_t *qen_dup_handle(const qen_cs_t *cs);

/* The default code set, used wherever a caller passes no handle. NULL selects the OS handle. */
int qen_set_def_cs(qen_cs_t *cs);
qen_cs_t *qen_get_def_cs(void);
/* A handle's name (NULL: the default code set). */
const char *qen_get_cs_name(const qen_cs_t *cs);
/* A handle's table image and its size (0 and NULL without a table); NULL means the default. */
const void *qen_cs_table(const qen_cs_t *cs, uint32_t *size);

/* The normalised name of the process locale's code set; result 0. */
int qen_os_cs_name(char *buf, size_t size);

/* QENDIR and NLSPATH, or "" when unset. */
const char *qen_get_dir(void);
const char *qen_get_nlspath(void);
/* Set QENDIR / NLSPATH with strings the library owns; qen_prepend_nlspath puts the value before the
 * current path ("value:previous"). Result 0, -1 when memory runs out. */
int qen_set_dir(const char *dir);
int qen_set_nlspath(const char *path);
int qen_prepend_nlspath(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* QEN_CS_H */
