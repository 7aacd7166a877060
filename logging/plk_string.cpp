// plk_string.cpp - NULL-tolerant wrappers of the standard string functions. Each behaves as the
// standard function of the same meaning; the rules for NULL arguments are the toolkit's own.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "cm_utils.h"

size_t PlkStringLen(const char *s) { return s == nullptr ? 0 : strlen(s); }

char *PlkStringDup(const char *s) {
  if (s == nullptr) return nullptr;
  size_t n = strlen(s) + 1;
  char *copy = static_cast<char *>(PlkMemoryMalloc(n));
  if (copy != nullptr) memcpy(copy, s, n);
  return copy;
}

char *PlkStringCpy(char *dst, const char *src) {
  if (dst == nullptr) return nullptr;
  if (src == nullptr) {
    dst[0] = '\0';
    return dst;
  }
  return strcpy(dst, src);
}

char *PlkStringNCpy(char *dst, const char *src, size_t n) {
  if (dst == nullptr) return nullptr;
  if (src == nullptr) {
    dst[0] = '\0';
    return dst;
  }
  return strncpy(dst, src, n);
}

char *PlkStringCat(char *dst, const char *src) {
  if (dst == nullptr || src == nullptr) return dst;
  return strcat(dst, src);
}

char *PlkStringNCat(char *dst, const char *src, size_t n) {
  if (dst == nullptr || src == nullptr) return dst;
  return strncat(dst, src, n);
}

// A NULL first argument compares greater, a NULL second one smaller; two NULLs give 1.
int PlkStringCmp(const char *a, const char *b) {
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  return strcmp(a, b);
}

int PlkStringNCmp(const char *a, const char *b, size_t n) {
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  return strncmp(a, b, n);
}

int PlkStringICmp(const char *a, const char *b) {
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  return strcasecmp(a, b);
}

int PlkStringNICmp(const char *a, const char *b, size_t n) {
  if (a == nullptr) return 1;
  if (b == nullptr) return -1;
  return strncasecmp(a, b, n);
}

char *PlkStringChr(const char *s, int c) { return s == nullptr ? nullptr : const_cast<char *>(strchr(s, c)); }
char *PlkStringRChr(const char *s, int c) { return s == nullptr ? nullptr : const_cast<char *>(strrchr(s, c)); }

char *PlkStringStr(const char *s, const char *sub) {
  return s == nullptr || sub == nullptr ? nullptr : const_cast<char *>(strstr(s, sub));
}

char *PlkStringStrpbrk(const char *s, const char *set) {
  return s == nullptr || set == nullptr ? nullptr : const_cast<char *>(strpbrk(s, set));
}

long PlkStringStrspn(const char *s, const char *set) {
  if (s == nullptr) return -1;
  return set == nullptr ? 0 : static_cast<long>(strspn(s, set));
}

long PlkStringStrcspn(const char *s, const char *set) {
  if (s == nullptr) return -1;
  return static_cast<long>(set == nullptr ? strlen(s) : strcspn(s, set));
}

// Formats into a buffer of the given size and never writes past it; the result is snprintf's.
int PlkStringSprintf(char *buf, size_t size, const char *format, ...) {
  if (buf == nullptr || size == 0 || format == nullptr) return -1;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf, size, format, args);
  va_end(args);
  return n;
}
