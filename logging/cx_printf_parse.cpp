// cx_printf_parse.cpp - the printf engine's parse pass: the format becomes a list of text pieces
// and conversions, and each argument index used gets its type code.
#include <limits.h>
#include <string.h>

#include "cx_printf.h"

namespace {

// The flag characters accepted right after '%' or after an argument number, in any order and any
// number of times; flagOf maps each one to its bit.
constexpr const char kFlagChars[] = "-0+ #'";

unsigned flagOf(char c) {
  switch (c) {
    case '-': return CX_FLAG_MINUS;
    case '0': return CX_FLAG_ZERO;
    case '+': return CX_FLAG_PLUS;
    case ' ': return CX_FLAG_SPACE;
    case '#': return CX_FLAG_HASH;
    // Only characters of kFlagChars reach this function, so the default case is the apostrophe,
    // the grouping flag.
    default: return CX_FLAG_QUOTE;
  }
}

// Reads an optional length modifier at *p and moves *p past it; I64 and q are taken as ll, and z
// and Z give the same code. When no modifier is present, n is 0 and *p stays where it was.
cxPrintfLen parseLength(const char **p) {
  const char *s = *p;
  cxPrintfLen len = CX_LEN_NONE;
  size_t n = 1;
  // The two-character modifiers are tested before their one-character prefixes, so hh and ll are
  // not read as h and l.
  if (s[0] == 'h' && s[1] == 'h') len = CX_LEN_HH, n = 2;
  else if (s[0] == 'l' && s[1] == 'l') len = CX_LEN_LL, n = 2;
  else if (strncmp(s, "I64", 3) == 0) len = CX_LEN_LL, n = 3;
  else if (s[0] == 'h') len = CX_LEN_H;
  else if (s[0] == 'l') len = CX_LEN_L;
  else if (s[0] == 'L') len = CX_LEN_BIGL;
  else if (s[0] == 'q') len = CX_LEN_LL;
  else if (s[0] == 'j') len = CX_LEN_J;
  else if (s[0] == 'z' || s[0] == 'Z') len = CX_LEN_Z;
  else if (s[0] == 't') len = CX_LEN_T;
  else n = 0;
  *p += n;
  return len;
}

// Type code of a signed integer argument for a length modifier; L is treated like ll, and no
// modifier gives int.
int signedCode(cxPrintfLen len) {
  switch (len) {
    case CX_LEN_HH: return CX_ARG_SCHAR;
    case CX_LEN_H: return CX_ARG_SHORT;
    case CX_LEN_L: return CX_ARG_LONG;
    case CX_LEN_LL: case CX_LEN_BIGL: return CX_ARG_LLONG;
    case CX_LEN_J: return CX_ARG_INTMAX;
    case CX_LEN_Z: return CX_ARG_SSIZE;
    case CX_LEN_T: return CX_ARG_PTRDIFF;
    default: return CX_ARG_INT;
  }
}

int unsignedCode(cxPrintfLen len) {
  switch (len) {
    case CX_LEN_HH: return CX_ARG_UCHAR;
    case CX_LEN_H: return CX_ARG_USHORT;
    case CX_LEN_L: return CX_ARG_ULONG;
    case CX_LEN_LL: case CX_LEN_BIGL: return CX_ARG_ULLONG;
    case CX_LEN_J: return CX_ARG_UINTMAX;
    case CX_LEN_Z: return CX_ARG_SIZE;
    case CX_LEN_T: return CX_ARG_PTRDIFF;
    default: return CX_ARG_UINT;
  }
}

// The conversion character's type code (and its normalised form); CX_ARG_NONE when invalid.
int typeCodeOf(char *conv, cxPrintfLen len) {
  // Besides choosing the code, this normalises conv: i becomes d, lc becomes C and ls becomes S,
  // so the write pass only has to handle the normalised conversion characters.
  switch (*conv) {
    case 'i': *conv = 'd'; [[fallthrough]];
    case 'd': return signedCode(len);
    case 'u': case 'o': case 'x': case 'X': return unsignedCode(len);
    case 'c':
      if (len == CX_LEN_L) *conv = 'C';
      return len == CX_LEN_L ? CX_ARG_WCHAR : CX_ARG_INT;
    case 'C': return CX_ARG_WCHAR;
    case 's':
      if (len == CX_LEN_L) *conv = 'S';
      return len == CX_LEN_L ? CX_ARG_WSTRING : CX_ARG_STRING;
    case 'S': return CX_ARG_WSTRING;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      return len == CX_LEN_BIGL ? CX_ARG_LDOUBLE : CX_ARG_DOUBLE;
    case 'p': return CX_ARG_POINTER;
    case 'n':
      // n gets a code offset from CX_ARG_COUNT by its length modifier; the write pass refuses n
      // whatever the code.
      return len == CX_LEN_HH ? CX_ARG_COUNT + 1 : len == CX_LEN_H ? CX_ARG_COUNT + 2
             : (len == CX_LEN_L || len == CX_LEN_LL) ? CX_ARG_COUNT + 3 : CX_ARG_COUNT;
    default: return CX_ARG_NONE;
  }
}

bool setType(cxPrintfArgList *args, int index, int type) {
  // Grows the argument list to cover index first; only a negative index or a failing allocation
  // makes this false.
  if (!cxPrintfArgListHasIndex(args, index)) return false;
  args->args[index].type = type;  // an index used twice takes the later type
  return true;
}

// A width or a precision: digits, '*' (the next argument) or '*' n '$' (argument n). *value or
// *argIndex receives it; false when the field is malformed.
bool parseField(const char **p, int *next, int *value, int *argIndex) {
  // Digits are read here only when the caller saw a nonzero digit, since cxPrintfParseDigits
  // refuses a leading 0.
  if (**p != '*') {
    *value = cxPrintfParseDigits(p);
    return *value >= 0;
  }
  ++*p;
  // A '*' followed by digits must end in '$' to name argument n (1-based, stored as n-1); a bare
  // '*' takes the next running index.
  if (**p >= '1' && **p <= '9') {
    int n = cxPrintfParseDigits(p);
    if (n < 0 || **p != '$') return false;
    ++*p;
    *argIndex = n - 1;
  } else {
    *argIndex = (*next)++;
  }
  return true;
}

// Parses one conversion after its '%'; *p moves past it.
bool parseConversion(const char **p, int *next, cxPrintfItem *item, cxPrintfArgList *args) {
  *item = cxPrintfItem{nullptr, nullptr, -1, CX_ARG_NONE, 0, -1, -1, -1, -1, CX_LEN_NONE, 0};
  const char *s = *p;
  int numbered = -1;
  if (*s >= '1' && *s <= '9') {  // an argument number, unless the digits are the width
    const char *t = s;
    int n = cxPrintfParseDigits(&t);
    // Digits followed by '$' are the argument number; otherwise s stays at the digits and they are
    // read below as the width. n is -1 when the digits overflow int.
    if (*t == '$') {
      if (n < 0) return false;
      numbered = n - 1;
      s = t + 1;
    }
  }
  while (*s != '\0' && strchr(kFlagChars, *s) != nullptr) item->flags |= flagOf(*s++);
  // A width never starts with 0, because a '0' was already consumed as a flag.
  if ((*s >= '1' && *s <= '9') || *s == '*') {
    if (!parseField(&s, next, &item->width, &item->widthArg)) return false;
  }
  if (*s == '.') {
    ++s;
    if (!((*s >= '1' && *s <= '9') || *s == '*')) return false;  // ".0", ".05" and a bare '.'
    if (!parseField(&s, next, &item->prec, &item->precArg)) return false;
  }
  item->lenMod = parseLength(&s);
  item->conv = *s;
  // A format that ends right after the flags, width or length gives CX_ARG_NONE, so the conversion
  // fails.
  item->typeCode = *s == '\0' ? CX_ARG_NONE : typeCodeOf(&item->conv, item->lenMod);
  if (item->typeCode == CX_ARG_NONE) return false;
  *p = s + 1;
  // The value's running index is taken after those of a '*' width and precision, so in "%*.*f" the
  // width is argument 0, the precision 1 and the value 2.
  item->argIndex = numbered >= 0 ? numbered : (*next)++;
  // Width and precision arguments are typed int; when the value uses the same index, the type set
  // last wins.
  if (item->widthArg >= 0 && !setType(args, item->widthArg, CX_ARG_INT)) return false;
  if (item->precArg >= 0 && !setType(args, item->precArg, CX_ARG_INT)) return false;
  return setType(args, item->argIndex, item->typeCode);
}

}  // namespace

int cxPrintfParseDigits(const char **p) {
  const char *s = *p;
  // Requires a first digit from 1 to 9 and leaves *p unmoved on failure; a value above INT_MAX
  // also returns -1 with *p left where it was.
  if (*s < '1' || *s > '9') return -1;
  long value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + (*s - '0');
    if (value > INT_MAX) return -1;
  }
  *p = s;
  return static_cast<int>(value);
}

bool cxPrintfArgListHasIndex(cxPrintfArgList *args, int index) {
  if (args == nullptr || index < 0) return false;
  size_t need = static_cast<size_t>(index) + 1;
  // Slots added between the old count and index get CX_ARG_NONE, so an argument number that skips
  // indices leaves untyped gaps.
  if (need <= args->count) return true;
  if (!CxListEnsureCapacity(reinterpret_cast<void **>(&args->args), &args->cap, need, sizeof(cxPrintfArg))) return false;
  for (size_t i = args->count; i < need; ++i) args->args[i] = cxPrintfArg{CX_ARG_NONE, {0}};
  args->count = need;
  return true;
}

bool cxPrintfFmtListHasRoom(cxPrintfItemList *items) {
  return items != nullptr &&
         CxListEnsureCapacity(reinterpret_cast<void **>(&items->items), &items->cap, items->count + 1, sizeof(cxPrintfItem));
}

bool cxPrintfFmtListNewText(cxPrintfItemList *items, const char *start, const char *end) {
  if (!cxPrintfFmtListHasRoom(items)) return false;
  // Text items keep pointers into the format itself, not copies, so the format must outlive the
  // list; the write pass tells text items from conversions by a non-null textStart.
  items->items[items->count++] = cxPrintfItem{start, end, -1, CX_ARG_NONE, 0, -1, -1, -1, -1, CX_LEN_NONE, 0};
  return true;
}

bool CxPrintfProcessFmts(const char *format, cxPrintfItemList *items, cxPrintfArgList *args) {
  // Returns true when parsing stops, including on null inputs, and false only when the whole
  // format was parsed; items and argument types added before a stop stay in the lists.
  if (format == nullptr || items == nullptr || args == nullptr) return true;
  int next = 0;  // running index of unnumbered widths, precisions and values
  const char *p = format;
  while (*p != '\0') {
    if (*p != '%') {
      const char *end = strchrnul(p, '%');
      if (!cxPrintfFmtListNewText(items, p, end)) return true;
      p = end;
    } else if (p[1] == '%') {
      if (!cxPrintfFmtListNewText(items, p + 1, p + 2)) return true;
      p += 2;
    } else {
      ++p;
      cxPrintfItem item;
      // On a failed conversion or a list that cannot grow, the item is dropped and parsing stops.
      if (!parseConversion(&p, &next, &item, args) || !cxPrintfFmtListHasRoom(items)) return true;
      items->items[items->count++] = item;
    }
  }
  return false;
}

void cxPrintfDiscard(cxPrintfItemList *items, cxPrintfArgList *args) {
  if (items != nullptr) CxListDiscard(reinterpret_cast<void **>(&items->items), &items->cap, &items->count);
  if (args != nullptr) CxListDiscard(reinterpret_cast<void **>(&args->args), &args->cap, &args->count);
}
