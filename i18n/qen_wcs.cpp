/*
 * qen_wcs.cpp - the system library's wide-string functions on 16-bit UCS-2 units.
 *
 * Comparisons use unsigned unit values; the semantics are those of the functions of the same names.
 */
#include "qen_conv.h"

// Counts units up to the first zero unit, so `s` must be zero-terminated.
size_t qen_wcslen(const qen_wchar_t *s) {
  const qen_wchar_t *p = s;
  while (*p) p++;
  return static_cast<size_t>(p - s);
}

// Reads at most `max` units, so `s` need not be terminated within them.
size_t qen_wcsnlen(const qen_wchar_t *s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) n++;
  return n;
}

qen_wchar_t *qen_wcscpy(qen_wchar_t *dst, const qen_wchar_t *src) {
  qen_wchar_t *d = dst;
  // The assignment copies the zero terminator before the test ends the loop.
  while ((*d++ = *src++)) {
  }
  return dst;
}

// When `src` has `n` or more units before its terminator, `dst` gets no terminator.
qen_wchar_t *qen_wcsncpy(qen_wchar_t *dst, const qen_wchar_t *src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; i++) dst[i] = src[i];
  for (; i < n; i++) dst[i] = 0;
  return dst;
}

qen_wchar_t *qen_wcscat(qen_wchar_t *dst, const qen_wchar_t *src) {
  qen_wcscpy(dst + qen_wcslen(dst), src);
  return dst;
}

qen_wchar_t *qen_wcsncat(qen_wchar_t *dst, const qen_wchar_t *src, size_t n) {
  qen_wchar_t *d = dst + qen_wcslen(dst);
  size_t i = 0;
  for (; i < n && src[i]; i++) d[i] = src[i];
  // Unlike `qen_wcsncpy`, a terminator is always written, so `dst` needs room for its length plus
  // `n` plus one units.
  d[i] = 0;
  return dst;
}

int qen_wcsncmp(const qen_wchar_t *a, const qen_wchar_t *b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    // Reached only when both units are equal, so a shared terminator ends the comparison as equal.
    if (!a[i]) break;
  }
  return 0;
}

qen_wchar_t *qen_wcschr(const qen_wchar_t *s, qen_wchar_t c) {
  for (;; s++) {
    // The match test comes before the end test, so searching for 0 returns the terminator.
    if (*s == c) return const_cast<qen_wchar_t *>(s);
    if (!*s) return nullptr;
  }
}

qen_wchar_t *qen_wcsrchr(const qen_wchar_t *s, qen_wchar_t c) {
  const qen_wchar_t *found = nullptr;
  for (;; s++) {
    // The last match wins, and searching for 0 yields the terminator.
    if (*s == c) found = s;
    if (!*s) return const_cast<qen_wchar_t *>(found);
  }
}

size_t qen_wcsspn(const qen_wchar_t *s, const qen_wchar_t *accept) {
  size_t n = 0;
  while (s[n] && qen_wcschr(accept, s[n])) n++;
  return n;
}

size_t qen_wcscspn(const qen_wchar_t *s, const qen_wchar_t *reject) {
  size_t n = 0;
  while (s[n] && !qen_wcschr(reject, s[n])) n++;
  return n;
}

qen_wchar_t *qen_wcspbrk(const qen_wchar_t *s, const qen_wchar_t *accept) {
  s += qen_wcscspn(s, accept);
  return *s ? const_cast<qen_wchar_t *>(s) : nullptr;
}

// State lives in `*save`. For "a,,b" with delimiter ",", the first call returns "a" and saves
// ",b". The next call skips the comma and returns "b" with `*save` null. A further call returns
// null.
qen_wchar_t *qen_wcstok(qen_wchar_t *s, const qen_wchar_t *delim, qen_wchar_t **save) {
  if (!s) s = *save;
  if (!s) return nullptr;
  s += qen_wcsspn(s, delim);
  if (!*s) {
    *save = nullptr;
    return nullptr;
  }
  qen_wchar_t *end = s + qen_wcscspn(s, delim);
  if (*end) {
    *end = 0;
    *save = end + 1;
  } else {
    *save = nullptr;
  }
  return s;
}

qen_wchar_t *qen_wcswcs(const qen_wchar_t *haystack, const qen_wchar_t *needle) {
  size_t n = qen_wcslen(needle);
  for (const qen_wchar_t *p = haystack;; p++) {
    // An empty needle gives `n` 0, which matches at `haystack` at once.
    if (qen_wcsncmp(p, needle, n) == 0) return const_cast<qen_wchar_t *>(p);
    if (!*p) return nullptr;
  }
}
