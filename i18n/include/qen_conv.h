/*
 * qen_conv.h - code-set conversion, 16-bit string functions and time formatting.
 *
 * Converts text between a code set (a qen_cs_t handle, qen_cs.h; NULL means the default code set)
 * and UTF-8 or UCS-2 (16-bit units). Every conversion has a resumable form that works between the
 * caller's cursors and a whole-string form built on it. Characters a code set cannot represent are
 * written as "?" (0x6F in EBCDIC output) and counted in the handle; malformed input is substituted
 * the same way and never becomes another real character.
 *
 * Resumable converters (`*_r`): on return both cursors have advanced over what was consumed and
 * written and both lengths are reduced. Lengths count bytes, or 16-bit units on the UCS-2 side.
 *   QEN_CONV_DONE     the whole input is consumed;
 *   QEN_CONV_FULL     the output is full: the input cursor stands at the first character whose
 *                     output does not fit, and nothing of that character is written;
 *   QEN_CONV_PARTIAL  the input ends inside a character: the cursor stands at its first byte.
 * A NULL input cursor (or a cursor pointing to NULL) means end of input: the handle's shift state
 * for that direction is reset, and an EBCDIC double-byte output first gets its closing shift-in
 * (QEN_CONV_FULL without room for it).
 *
 * Thread safety: a handle's shift states and substitution count change during conversion, so one
 * handle serves one conversion at a time.
 */
#ifndef QEN_CONV_H
#define QEN_CONV_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "qen_cs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One UCS-2 unit. */
typedef uint16_t qen_wchar_t;

enum { QEN_CONV_DONE = 0, QEN_CONV_FULL = 1, QEN_CONV_PARTIAL = 2 };

int qen_to_utf8_r(qen_cs_t *cs, const char **in, size_t *inleft, char **out, size_t *outleft);
int qen_from_utf8_r(qen_cs_t *cs, const char **in, size_t *inleft, char **out, size_t *outleft);
int qen_to_ucs2_r(qen_cs_t *cs, const char **in, size_t *inleft, qen_wchar_t **out, size_t *outleft);
int qen_from_ucs2_r(qen_cs_t *cs, const qen_wchar_t **in, size_t *inleft, char **out, size_t *outleft);

/* Whole-string converters: `len` -1 converts up to the terminating NUL (0 unit) and writes a NUL
 * after the text, counted in the result; a given length writes no NUL. Output that does not fit is
 * cut at a character boundary. A NULL text is empty, whatever `len` says. Result: bytes (units for
 * UCS-2 output) written; size 0 gives 0. */
int qen_to_utf8(qen_cs_t *cs, const char *in, int len, char *out, int size);
int qen_from_utf8(qen_cs_t *cs, const char *in, int len, char *out, int size);
int qen_to_ucs2(qen_cs_t *cs, const char *in, int len, qen_wchar_t *out, int size);
int qen_from_ucs2(qen_cs_t *cs, const qen_wchar_t *in, int len, char *out, int size);

/* The handle's substitution count (NULL: the default code set's); resets it to 0. */
unsigned qen_check_subs(qen_cs_t *cs);

/* Allocating helpers. qen_fromu_alloc: 2 * len + 1 bytes, qen_from_utf8; qen_tou_alloc: 3 * len + 1
 * bytes, qen_to_utf8 (len -1: up to the NUL). `written` (may be NULL) receives the length written.
 * Free the buffers with qen_free. NULL when memory runs out. */
char *qen_fromu_alloc(qen_cs_t *cs, const char *utf8, int len, int *written);
char *qen_tou_alloc(qen_cs_t *cs, const char *text, int len, int *written);
int qen_free(void *buf);

/* Slot helpers: convert a NUL-terminated text (NULL: empty) into *slot's buffer, allocating one
 * (qen_u2s: 2 * length + 1 bytes, qen_s2u: 3 * length + 1, qen_strconv: 4 * length + 1) when the
 * slot is empty or NULL; an allocated buffer is stored in a non-NULL slot and owned by its holder.
 * A buffer already in the slot must be large enough. Result the buffer, NULL when memory runs out. */
char *qen_u2s(qen_cs_t *cs, const char *utf8, char **slot);
char *qen_s2u(qen_cs_t *cs, const char *text, char **slot);
char *qen_strconv(qen_cs_t *from, qen_cs_t *to, const char *text, char **slot);

/* One UCS-2 unit into at most 4 bytes (no NUL); result the bytes written or -1. The from-UTF-8 shift
 * state carries over between calls. A NULL buffer resets it and returns 1 for EBCDIC double-byte,
 * else 0. */
int qen_wctomb(qen_cs_t *cs, char *out, qen_wchar_t wc);
/* One character of at most n bytes into one UCS-2 unit / one code point; result the bytes consumed,
 * 0 for the NUL character, -1 when no unit results. A NULL input resets the to-UTF-8 shift state and
 * returns 1 for EBCDIC double-byte, else 0. */
int qen_mbtowc(qen_cs_t *cs, qen_wchar_t *pwc, const char *s, size_t n);
int qen_mbtowc32(qen_cs_t *cs, uint32_t *pc, const char *s, size_t n);
/* 0 for the NUL byte, 1 for the single-byte types, else the character length (-1 when invalid). */
int qen_mblen(qen_cs_t *cs, const char *s, size_t n);
/* A 0-terminated UCS-2 string into at most n bytes with the final shift-in, NUL-terminated when room
 * is left; result the bytes written without the NUL, or -1. Without `out`, counts the bytes needed. */
int qen_wcstombs(qen_cs_t *cs, char *out, const qen_wchar_t *in, size_t n);
/* A NUL-terminated multibyte string into at most n units, 0-terminated when room is left; result the
 * units written without the 0 unit, or -1. Without `out`, counts the units needed. */
int qen_mbstowcs(qen_cs_t *cs, qen_wchar_t *out, const char *in, size_t n);
/* What the byte at `pos` of a NUL-terminated string is: 0 a one-byte character, 1 the first byte of a
 * longer character, 2 a later byte of one, -1 invalid. */
int qen_mbsbtype(qen_cs_t *cs, const char *s, size_t pos);
/* 1 when `pos` is the first byte of a longer character, else 0. */
int qen_ismbs1st(qen_cs_t *cs, const char *s, size_t pos);

/* Time formatting in a code set (NULL: the default): the format is in that code set, the result
 * too. Result the length written without the NUL, 0 on failure or when nothing fits. */
size_t qen_strftime(qen_cs_t *cs, char *out, size_t size, const char *fmt, const struct tm *tm);
/* Parses `text` with `fmt` (both in the handle's code set); result the position in `text` after the
 * parsed part, NULL on failure or for a NULL format or text. */
char *qen_strptime(qen_cs_t *cs, const char *text, const char *fmt, struct tm *tm);

/* 16-bit string functions: the system library's wide-string functions on qen_wchar_t units,
 * comparing unsigned unit values. */
size_t qen_wcslen(const qen_wchar_t *s);
size_t qen_wcsnlen(const qen_wchar_t *s, size_t max);
qen_wchar_t *qen_wcscat(qen_wchar_t *dst, const qen_wchar_t *src);
qen_wchar_t *qen_wcschr(const qen_wchar_t *s, qen_wchar_t c);
qen_wchar_t *qen_wcscpy(qen_wchar_t *dst, const qen_wchar_t *src);
size_t qen_wcscspn(const qen_wchar_t *s, const qen_wchar_t *reject);
qen_wchar_t *qen_wcsncat(qen_wchar_t *dst, const qen_wchar_t *src, size_t n);
int qen_wcsncmp(const qen_wchar_t *a, const qen_wchar_t *b, size_t n);
qen_wchar_t *qen_wcsncpy(qen_wchar_t *dst, const qen_wchar_t *src, size_t n);
qen_wchar_t *qen_wcspbrk(const qen_wchar_t *s, const qen_wchar_t *accept);
qen_wchar_t *qen_wcsrchr(const qen_wchar_t *s, qen_wchar_t c);
size_t qen_wcsspn(const qen_wchar_t *s, const qen_wchar_t *accept);
qen_wchar_t *qen_wcstok(qen_wchar_t *s, const qen_wchar_t *delim, qen_wchar_t **save);
qen_wchar_t *qen_wcswcs(const qen_wchar_t *haystack, const qen_wchar_t *needle);

#ifdef __cplusplus
}
#endif

#endif /* QEN_CONV_H */
