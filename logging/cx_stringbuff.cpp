// cx_stringbuff.cpp - the growing string buffer every log line is built in.
//
// The text is NUL-terminated after every append; storage starts at 1024 bytes and doubles, so a
// line costs few reallocations. A failing append leaves the buffer as it was; a buffer larger
// than INT_MAX bytes is refused.
#include <limits.h>
#include <string.h>

#include "cm_utils.h"

namespace {

constexpr size_t kFirstCapacity = 1024;

// Makes room for `extra` more bytes and the NUL.
bool reserve(CxStringBuff *sb, size_t extra) {
  if (extra > static_cast<size_t>(INT_MAX) - 1 - sb->len) return false;
  size_t need = sb->len + extra + 1;
  if (sb->str != nullptr && need <= sb->cap) return true;
  size_t cap = sb->str == nullptr ? kFirstCapacity : sb->cap;
  while (cap < need) cap *= 2;
  if (cap > static_cast<size_t>(INT_MAX)) cap = static_cast<size_t>(INT_MAX);
  char *grown = static_cast<char *>(PlkMemoryRealloc(sb->str, cap));
  if (grown == nullptr) return false;
  if (sb->str == nullptr) grown[0] = '\0';
  sb->str = grown;
  sb->cap = cap;
  return true;
}

bool appendBytes(CxStringBuff *sb, const char *bytes, size_t n) {
  if (sb == nullptr || !reserve(sb, n)) return false;
  memcpy(sb->str + sb->len, bytes, n);
  sb->len += n;
  sb->str[sb->len] = '\0';
  return true;
}

// Decimal digits of a magnitude, most significant first; 0 gives no digit.
size_t digitsOf(uint64_t v, char *out, char zero) {
  char tmp[24];
  size_t n = 0;
  for (; v != 0; v /= 10) tmp[n++] = static_cast<char>(zero + v % 10);
  for (size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

bool appendSigned(CxStringBuff *sb, int64_t value, char zero, char minus) {
  if (sb == nullptr) return false;
  char out[24];
  size_t n = 0;
  uint64_t mag = static_cast<uint64_t>(value);
  if (value < 0) {
    out[n++] = minus;
    mag = 0 - mag;
  }
  n += digitsOf(mag, out + n, zero);
  return n == 0 || appendBytes(sb, out, n);
}

}  // namespace

bool CxStringBuffAppendChar(CxStringBuff *sb, char c) { return appendBytes(sb, &c, 1); }

bool CxStringBuffAppendStr(CxStringBuff *sb, const char *text) {
  return text != nullptr && appendBytes(sb, text, strlen(text));
}

bool CxStringBuffAppendStrN(CxStringBuff *sb, const char *text, long n) {
  if (text == nullptr) return false;
  size_t len = n < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(n));
  return appendBytes(sb, text, len);
}

bool CxStringBuffAppendInt32(CxStringBuff *sb, int32_t value) { return appendSigned(sb, value, '0', '-'); }
bool CxStringBuffAppendInt64(CxStringBuff *sb, int64_t value) { return appendSigned(sb, value, '0', '-'); }
bool CxStringBuffAppendEBCDICInt64(CxStringBuff *sb, int64_t value) {
  return appendSigned(sb, value, static_cast<char>(0xF0), static_cast<char>(0x60));
}

bool CxStringBuffAppendUInt64(CxStringBuff *sb, uint64_t value) {
  if (sb == nullptr) return false;
  char out[24];
  size_t n = digitsOf(value, out, '0');
  return n == 0 || appendBytes(sb, out, n);
}

// UTF-8 of a code point, with the historical five- and six-byte forms above 1FFFFF and no check
// for surrogates; a negative code point is one byte of its low 7 bits.
bool CxStringBuffAppendUTF32Char(CxStringBuff *sb, int32_t codePoint) {
  char out[6];
  if (codePoint < 0) {
    out[0] = static_cast<char>(codePoint & 0x7F);
    return appendBytes(sb, out, 1);
  }
  uint32_t cp = static_cast<uint32_t>(codePoint);
  size_t n;
  unsigned char lead;
  if (cp <= 0x7F) {
    out[0] = static_cast<char>(cp);
    return appendBytes(sb, out, 1);
  } else if (cp <= 0x7FF) {
    n = 2, lead = 0xC0;
  } else if (cp <= 0xFFFF) {
    n = 3, lead = 0xE0;
  } else if (cp <= 0x1FFFFF) {
    n = 4, lead = 0xF0;
  } else if (cp <= 0x3FFFFFF) {
    n = 5, lead = 0xF8;
  } else {
    n = 6, lead = 0xFC;
  }
  for (size_t i = n - 1; i > 0; --i, cp >>= 6) out[i] = static_cast<char>(0x80 | (cp & 0x3F));
  out[0] = static_cast<char>(lead | cp);
  return appendBytes(sb, out, n);
}

bool CxStringBuffAppendUCS2Char(CxStringBuff *sb, int32_t codePoint) { return CxStringBuffAppendUTF32Char(sb, codePoint); }

bool CxStringBuffInsertStr(CxStringBuff *sb, const char *text, size_t pos) {
  if (sb == nullptr || text == nullptr || pos > sb->len) return false;
  size_t n = strlen(text);
  if (!reserve(sb, n)) return false;
  memmove(sb->str + pos + n, sb->str + pos, sb->len - pos + 1);
  memcpy(sb->str + pos, text, n);
  sb->len += n;
  return true;
}

const char *CxStringBuffPeekStr(const CxStringBuff *sb) { return sb == nullptr ? nullptr : sb->str; }

char *CxStringBuffTakeStr(CxStringBuff *sb) {
  if (sb == nullptr) return nullptr;
  char *text = sb->str;
  *sb = CxStringBuff CX_STRINGBUFF_INIT;
  return text;
}

char *CxStringBuffCopyStr(const CxStringBuff *sb) { return sb == nullptr ? nullptr : PlkStringDup(sb->str); }

void CxStringBuffRestart(CxStringBuff *sb) {
  if (sb == nullptr) return;
  sb->len = 0;
  if (sb->str != nullptr) sb->str[0] = '\0';
}

bool CxStringBuffPack(CxStringBuff *sb) {
  if (sb == nullptr || sb->str == nullptr) return false;
  if (sb->len == 0) {
    CxStringBuffDiscard(sb);
    return true;
  }
  if (sb->cap == sb->len + 1) return false;
  char *packed = static_cast<char *>(PlkMemoryRealloc(sb->str, sb->len + 1));
  if (packed == nullptr) return false;
  sb->str = packed;
  sb->cap = sb->len + 1;
  return true;
}

void CxStringBuffDiscard(CxStringBuff *sb) {
  if (sb == nullptr) return;
  PlkMemoryFree(sb->str);
  *sb = CxStringBuff CX_STRINGBUFF_INIT;
}
