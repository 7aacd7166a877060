// cx_printf_emit.cpp - the printf engine's write pass: integers, floating values, characters and
// strings, appended to a string buffer item by item.
//
// Where it departs from C printf, it does so on purpose: h and hh do not narrow, p has no
// prefix without '#', floating values are written from at most 19 significant digits rounded
// half up at the last written digit, a and A write only their sign and fill, and n is refused.
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cx_printf.h"

namespace {

constexpr int kMaxSigDigits = 19;
constexpr int kDefaultFloatPrec = 6;
// Longest precision of a floating conversion: keeps the digit counts (precision plus decimal
// exponent) far from int overflow. A longer one fails the conversion.
constexpr int kMaxFloatPrec = 1 << 30;

// ---- values of an argument, whatever type the table gives it ------------------------------

bool isFloatType(int t) { return t == CX_ARG_DOUBLE || t == CX_ARG_LDOUBLE; }
bool isPointerType(int t) { return t == CX_ARG_POINTER || t == CX_ARG_STRING || t == CX_ARG_WSTRING || (t >= 60 && t <= 63); }

int64_t intValue(const cxPrintfArg *a) {
  if (isPointerType(a->type)) return static_cast<int64_t>(reinterpret_cast<uintptr_t>(a->v.p));
  if (isFloatType(a->type)) {  // range-checked: out-of-range conversions are undefined
    long double f = a->v.f;
    if (isnan(f)) return 0;
    if (f >= 9223372036854775807.0L) return INT64_MAX;
    if (f <= -9223372036854775808.0L) return INT64_MIN;
    return static_cast<int64_t>(f);
  }
  return a->v.i;
}

long double floatValue(const cxPrintfArg *a) {
  if (isFloatType(a->type)) return a->v.f;
  if (isPointerType(a->type)) return 0;
  return static_cast<long double>(a->v.i);
}

// ---- filling ------------------------------------------------------------------------------

// Appends n copies of c, in chunks; a fill the buffer could never hold fails at once.
bool appendRepeat(CxStringBuff *sb, char c, int n) {
  if (n <= 0) return true;
  if (static_cast<size_t>(n) > static_cast<size_t>(INT_MAX) - 1 - sb->len) return false;
  char chunk[256];
  memset(chunk, c, sizeof chunk);
  for (; n > 0; n -= static_cast<int>(sizeof chunk))
    if (!CxStringBuffAppendStrN(sb, chunk, n < static_cast<int>(sizeof chunk) ? n : static_cast<int>(sizeof chunk)))
      return false;
  return true;
}

// Writes sign and prefix, then body, filled to the width: blanks after with '-', zeros between
// prefix and body with '0', blanks in front otherwise.
bool emitFilled(CxStringBuff *sb, const std::string &prefix, const std::string &body, int width, unsigned flags) {
  int pad = width - static_cast<int>(prefix.size() + body.size());
  if (pad < 0) pad = 0;
  bool ok = true;
  if (flags & CX_FLAG_MINUS) {
    ok = CxStringBuffAppendStrN(sb, prefix.c_str(), -1) && CxStringBuffAppendStrN(sb, body.c_str(), -1) &&
         appendRepeat(sb, ' ', pad);
  } else if (flags & CX_FLAG_ZERO) {
    ok = CxStringBuffAppendStrN(sb, prefix.c_str(), -1) && appendRepeat(sb, '0', pad) &&
         CxStringBuffAppendStrN(sb, body.c_str(), -1);
  } else {
    ok = appendRepeat(sb, ' ', pad) && CxStringBuffAppendStrN(sb, prefix.c_str(), -1) &&
         CxStringBuffAppendStrN(sb, body.c_str(), -1);
  }
  return ok;
}

std::string signOf(bool negative, unsigned flags) {
  if (negative) return "-";
  if (flags & CX_FLAG_PLUS) return "+";
  if (flags & CX_FLAG_SPACE) return " ";
  return "";
}

std::string grouped(const std::string &digits) {
  CxStringBuff out = CX_STRINGBUFF_INIT;
  std::string r = digits;
  if (cxPrintfDoThousandSep(digits.data(), digits.size(), &out) && out.str != nullptr) r = out.str;
  CxStringBuffDiscard(&out);
  return r;
}

// ---- integers -----------------------------------------------------------------------------

bool emitInteger(CxStringBuff *sb, const cxPrintfItem *it, const cxPrintfArg *a, int width, int prec) {
  unsigned flags = it->flags;
  int64_t raw = intValue(a);
  bool negative = it->conv == 'd' && raw < 0;
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  unsigned base = it->conv == 'o' ? 8 : (it->conv == 'x' || it->conv == 'X' || it->conv == 'p') ? 16 : 10;
  const char *digitChars = it->conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";

  std::string digits;
  for (uint64_t v = mag; v != 0; v /= base) digits.insert(digits.begin(), digitChars[v % base]);
  if (prec < 0 && digits.empty()) digits = "0";  // at least one digit
  if (prec >= 0) {
    flags &= ~CX_FLAG_ZERO;  // a given precision turns zero filling off
    if (static_cast<int>(digits.size()) < prec) digits.insert(0, prec - digits.size(), '0');
  }
  if (it->conv == 'o' && (flags & CX_FLAG_HASH) && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
  if ((flags & CX_FLAG_QUOTE) && (it->conv == 'd' || it->conv == 'u')) digits = grouped(digits);

  std::string prefix = it->conv == 'd' ? signOf(negative, flags) : "";
  if ((flags & CX_FLAG_HASH) && mag != 0) {
    if (it->conv == 'x' || it->conv == 'p') prefix += "0x";
    if (it->conv == 'X') prefix += "0X";
  }
  return emitFilled(sb, prefix, digits, width, flags);
}

// ---- floating values ----------------------------------------------------------------------

// The value's first 19 significant digits and its decimal exponent (value = 0.D x 10^decpt).
void sigDigits(long double v, std::string &digits, int &decpt) {
  char buf[64];
  int neg = 0;
  if (v == 0 || qecvt_r(v, kMaxSigDigits, &decpt, &neg, buf, sizeof buf) != 0) {
    digits.assign(kMaxSigDigits, '0');
    decpt = 1;
    return;
  }
  digits.assign(buf);
  digits.resize(kMaxSigDigits, '0');
}

// Keeps `keep` significant digits of the 19, rounding half up; digits beyond the 19th are
// zeros. A carry out of the first digit adds a digit and raises the exponent.
std::string roundDigits(const std::string &sig, int keep, int &decpt) {
  if (keep < 0) return "";
  std::string d = sig.substr(0, static_cast<size_t>(keep < kMaxSigDigits ? keep : kMaxSigDigits));
  d.resize(static_cast<size_t>(keep), '0');
  if (keep < kMaxSigDigits && sig[keep] >= '5') {
    int i = keep - 1;
    for (; i >= 0 && d[i] == '9'; --i) d[i] = '0';
    if (i >= 0) {
      ++d[i];
    } else {
      d.insert(d.begin(), '1');
      ++decpt;
    }
  }
  return d;
}

std::string decimalPoint() {
  const char *p = localeconv()->decimal_point;
  return p != nullptr && *p != '\0' ? p : ".";
}

// Integer and fraction digits of the f form with `prec` decimals.
void fixedForm(const std::string &sig, int decpt, int prec, bool zero, std::string &intPart, std::string &frac) {
  if (zero) {
    intPart = "0";
    frac.assign(static_cast<size_t>(prec), '0');
    return;
  }
  std::string d = roundDigits(sig, decpt + prec, decpt);
  if (d.empty() || decpt + prec < 0) {  // rounds to zero
    intPart = "0";
    frac.assign(static_cast<size_t>(prec), '0');
    return;
  }
  if (decpt > 0) {
    intPart = d.substr(0, static_cast<size_t>(decpt));
    frac = d.substr(static_cast<size_t>(decpt));
  } else {
    intPart = "0";
    frac = std::string(static_cast<size_t>(-decpt), '0') + d;
  }
  frac.resize(static_cast<size_t>(prec), '0');
}

std::string exponentText(int exp, bool upper) {
  char buf[16];
  snprintf(buf, sizeof buf, "%c%c%02d", upper ? 'E' : 'e', exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  return buf;
}

void stripZeros(std::string &frac) {
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
}

bool emitFloat(CxStringBuff *sb, const cxPrintfItem *it, const cxPrintfArg *a, int width, int prec) {
  long double v = floatValue(a);
  bool negative = signbit(v) && !isnan(v);
  unsigned flags = it->flags;
  bool upper = it->conv == 'E' || it->conv == 'F' || it->conv == 'G' || it->conv == 'A';
  std::string sign = signOf(negative, flags);
  if (it->conv == 'a' || it->conv == 'A') return emitFilled(sb, sign, "", width, flags);
  if (isnan(v) || isinf(v)) {
    const char *word = isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    return emitFilled(sb, sign, word, width, flags & ~CX_FLAG_ZERO);
  }
  v = fabsl(v);
  if (prec < 0) prec = kDefaultFloatPrec;
  if (prec > kMaxFloatPrec) return false;
  bool zero = v == 0;
  std::string sig;
  int decpt = 0;
  sigDigits(v, sig, decpt);

  std::string intPart, frac, exp;
  bool keepZeros = true, grouping = false;
  char conv = static_cast<char>(it->conv | 0x20);
  if (conv == 'f') {
    fixedForm(sig, decpt, prec, zero, intPart, frac);
    grouping = true;
  } else {
    int nsig = conv == 'e' ? prec + 1 : (prec == 0 ? 1 : prec);
    int decpt0 = decpt;  // the f form of g rounds again from the unrounded digits
    std::string d = zero ? std::string(static_cast<size_t>(nsig), '0') : roundDigits(sig, nsig, decpt);
    d.resize(static_cast<size_t>(nsig));
    int x = zero ? 0 : decpt - 1;
    if (conv == 'e' || x < -4 || x >= nsig) {
      intPart = d.substr(0, 1);
      frac = d.substr(1);
      exp = exponentText(x, upper);
    } else {
      fixedForm(sig, decpt0, nsig - 1 - x, zero, intPart, frac);
      grouping = true;
    }
    keepZeros = conv == 'e' || (flags & CX_FLAG_HASH);
  }
  if (!keepZeros) stripZeros(frac);
  if (grouping && (flags & CX_FLAG_QUOTE)) intPart = grouped(intPart);
  std::string body = intPart;
  if (!frac.empty() || (flags & CX_FLAG_HASH)) body += decimalPoint() + frac;
  body += exp;
  return emitFilled(sb, sign, body, width, flags);
}

// ---- one conversion -----------------------------------------------------------------------

// A width or precision from the argument table; negative values count as none.
int fieldValue(const cxPrintfArgList *args, int index, int fixed) {
  if (index < 0) return fixed;
  if (static_cast<size_t>(index) >= args->count) return -1;
  int64_t v = intValue(&args->args[index]);
  return v < 0 || v > INT32_MAX ? -1 : static_cast<int>(v);
}

bool emitConversion(qen_cs_t *cs, CxStringBuff *sb, const cxPrintfItem *it, const cxPrintfArgList *args) {
  if (it->argIndex < 0 || static_cast<size_t>(it->argIndex) >= args->count) return false;
  const cxPrintfArg *a = &args->args[it->argIndex];
  int width = fieldValue(args, it->widthArg, it->width);
  int prec = fieldValue(args, it->precArg, it->prec);
  switch (it->conv) {
    case 'd': case 'u': case 'o': case 'x': case 'X': case 'p': return emitInteger(sb, it, a, width, prec);
    case 'c': case 's': return cxPrintfEmitUChars(sb, it, a, width, prec);
    case 'C': case 'S': return cxPrintfEmitWChars(cs, sb, it, a, width, prec);
    case 'n': return false;  // writing through an argument is refused
    default: return emitFloat(sb, it, a, width, prec);
  }
}

}  // namespace

bool cxPrintfEmitUChars(CxStringBuff *sb, const cxPrintfItem *it, const cxPrintfArg *a, int width, int prec) {
  std::string body;
  if (it->conv == 'c') {
    body.assign(1, static_cast<char>(intValue(a) & 0xFF));
  } else if (a->type == CX_ARG_STRING && a->v.p != nullptr) {
    const char *s = static_cast<const char *>(a->v.p);
    body.assign(s, prec >= 0 ? strnlen(s, static_cast<size_t>(prec)) : strlen(s));
  }
  return emitFilled(sb, "", body, width, it->flags & ~CX_FLAG_ZERO);
}

// A 16-bit character (C, lc) or a string of them (S, ls), each converted into the code set;
// precision and width count the converted bytes. A character that cannot be converted stops the
// output there, with what was converted before it written.
bool cxPrintfEmitWChars(qen_cs_t *cs, CxStringBuff *sb, const cxPrintfItem *it, const cxPrintfArg *a, int width,
                        int prec) {
  uint16_t one[2] = {static_cast<uint16_t>(intValue(a) & 0xFFFF), 0};
  const uint16_t *text = it->conv == 'C' ? one : a->type == CX_ARG_WSTRING ? static_cast<const uint16_t *>(a->v.p) : nullptr;
  CxStringBuff converted = CX_STRINGBUFF_INIT;
  bool ok = CxStringBuffAppendStr(&converted, "") && (text == nullptr || CxStringBuffAppendWStrN(&converted, cs, text, prec));
  if (ok)
    ok = emitFilled(sb, "", converted.str, width, it->flags & ~CX_FLAG_ZERO);
  else if (converted.str != nullptr)
    CxStringBuffAppendStr(sb, converted.str);
  CxStringBuffDiscard(&converted);
  return ok;
}

bool cxPrintfDoThousandSep(const char *digits, size_t len, CxStringBuff *out) {
  struct lconv *lc = localeconv();
  const char *sep = lc->thousands_sep;
  const unsigned char *rule = reinterpret_cast<const unsigned char *>(lc->grouping);
  // Group sizes from the right: each entry of the rule, the last one repeating; 255 (or the
  // C library's CHAR_MAX) ends grouping.
  auto ends = [](unsigned size) { return size == 0 || size == 255 || size == CHAR_MAX; };
  std::string r;
  size_t left = len;
  if (sep != nullptr && *sep != '\0' && rule != nullptr) {
    unsigned size = *rule;
    while (!ends(size) && size < left) {
      r.insert(0, std::string(sep) + std::string(digits + left - size, size));
      left -= size;
      if (rule[1] != '\0') size = *++rule;
    }
  }
  r.insert(0, digits, left);
  return CxStringBuffAppendStrN(out, r.c_str(), -1);
}

size_t cxPrintfEmitAll(qen_cs_t *cs, CxStringBuff *sb, const cxPrintfItemList *items, const cxPrintfArgList *args,
                       bool *error) {
  if (error != nullptr) *error = false;
  if (sb == nullptr || items == nullptr || args == nullptr) {
    if (error != nullptr) *error = true;
    return 0;
  }
  size_t start = sb->len;
  for (size_t i = 0; i < items->count; ++i) {
    const cxPrintfItem *it = &items->items[i];
    bool ok = it->textStart != nullptr ? CxStringBuffAppendStrN(sb, it->textStart, it->textEnd - it->textStart)
                                       : emitConversion(cs, sb, it, args);
    if (!ok) {
      if (error != nullptr) *error = true;
      break;
    }
  }
  return sb->len - start;
}
