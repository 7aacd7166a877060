// wvx_scan.cpp - reading integers from property texts as the "%d" and "%lld" scans do (leading
// white space, a sign, digits, the rest ignored), but refusing numbers out of range instead of
// leaving their value undefined.
#include <ctype.h>
#include <limits.h>

#include "wvx_event.h"

namespace {

bool scan(const char *text, long long lo, long long hi, long long *value) {
  if (text == nullptr) return false;
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (!isdigit(static_cast<unsigned char>(*text))) return false;
  // Accumulate negatively: the most negative value has no positive twin.
  long long v = 0;
  long long limit = negative ? lo : -hi;
  for (; isdigit(static_cast<unsigned char>(*text)); ++text) {
    int d = *text - '0';
    if (v < (limit + d) / 10) return false;
    v = v * 10 - d;
  }
  *value = negative ? v : -v;
  return true;
}

}  // namespace

bool wvxScanInt(const char *text, int *value) {
  long long v;
  if (!scan(text, INT_MIN, INT_MAX, &v)) return false;
  *value = static_cast<int>(v);
  return true;
}

bool wvxScanLong(const char *text, int64_t *value) {
  long long v;
  if (!scan(text, LLONG_MIN, LLONG_MAX, &v)) return false;
  *value = v;
  return true;
}
