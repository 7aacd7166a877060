// cx_printf.h - the toolkit's printf engine: parse pass, argument table and write pass.
//
// The engine works in two passes so that arguments can be named by position and typed from a
// list of values rather than a variable argument list: the format is parsed into items and a
// table of argument types indexed by argument number; whoever calls it fills the values (from a
// va_list, an array, or a message's typed parameters); the write pass then appends the text to a
// string buffer. It keeps no state between calls.
#ifndef CX_PRINTF_H
#define CX_PRINTF_H

#include "cm_utils.h"

// Argument type codes: the contract between the parse pass and whoever fills the values.
enum : int {
  CX_ARG_NONE = 0,      // index used by no conversion
  CX_ARG_INT = 10,      // d, i, c; widths and precisions given by '*'
  CX_ARG_SHORT = 11,
  CX_ARG_SCHAR = 40,
  CX_ARG_LONG = 12,
  CX_ARG_LLONG = 13,
  CX_ARG_INTMAX = 14,
  CX_ARG_SSIZE = 80,
  CX_ARG_PTRDIFF = 90,
  CX_ARG_UINT = 20,
  CX_ARG_USHORT = 21,
  CX_ARG_UCHAR = 41,
  CX_ARG_WCHAR = 42,
  CX_ARG_ULONG = 22,
  CX_ARG_ULLONG = 23,
  CX_ARG_UINTMAX = 24,
  CX_ARG_SIZE = 81,
  CX_ARG_DOUBLE = 30,
  CX_ARG_LDOUBLE = 31,
  CX_ARG_POINTER = 50,
  CX_ARG_STRING = 70,
  CX_ARG_WSTRING = 71,
  CX_ARG_COUNT = 60,    // 60 to 63: the pointer of n, by length modifier
};

// Flags of a conversion.
enum : unsigned {
  CX_FLAG_MINUS = 1,   // left-justify
  CX_FLAG_ZERO = 2,    // pad numbers with zeros
  CX_FLAG_PLUS = 4,    // always a sign
  CX_FLAG_SPACE = 8,   // a blank for non-negative numbers
  CX_FLAG_HASH = 16,   // alternate form
  CX_FLAG_QUOTE = 32,  // group digits with the locale's thousands separator
};

enum cxPrintfLen { CX_LEN_NONE, CX_LEN_HH, CX_LEN_H, CX_LEN_L, CX_LEN_LL, CX_LEN_BIGL, CX_LEN_J, CX_LEN_Z, CX_LEN_T };

// One piece of the format: a text run to copy, or a conversion.
typedef struct cxPrintfItem {
  const char *textStart;  // text piece: [textStart, textEnd); NULL for a conversion
  const char *textEnd;
  int argIndex;           // -1 none
  int typeCode;
  unsigned flags;
  int widthArg;           // -1 none
  int width;              // -1 none
  int precArg;            // -1 none
  int prec;               // -1 none
  cxPrintfLen lenMod;
  char conv;              // d (also for i), u, o, x, X, p, c, s, C, S, e, E, f, F, g, G, a, A, n
} cxPrintfItem;

typedef struct cxPrintfItemList {
  cxPrintfItem *items;
  size_t count;
  size_t cap;
} cxPrintfItemList;

// One argument: its type code and value.
typedef struct cxPrintfArg {
  int type;
  union {
    int64_t i;       // integers (sign- or zero-extended to 64 bits), characters
    const void *p;   // pointers, strings, wide strings
    long double f;   // floating values
  } v;
} cxPrintfArg;

typedef struct cxPrintfArgList {
  cxPrintfArg *args;
  size_t count;  // highest index used + 1
  size_t cap;
} cxPrintfArgList;

// Parse pass: appends the items and argument types of `format`; true on failure (an invalid
// conversion or no memory).
bool CxPrintfProcessFmts(const char *format, cxPrintfItemList *items, cxPrintfArgList *args);
// Write pass: appends the text and returns the number of bytes appended; *error is set when a
// conversion fails (a refused n, an unconvertible wide character, no memory), and writing stops.
size_t cxPrintfEmitAll(qen_cs_t *cs, CxStringBuff *sb, const cxPrintfItemList *items, const cxPrintfArgList *args,
                       bool *error);
// Frees both lists.
void cxPrintfDiscard(cxPrintfItemList *items, cxPrintfArgList *args);

// Helpers of the passes.
// Reads a decimal number that starts with a digit 1 to 9 and fits an int; -1 when there is none
// or it is too large. *p moves past the digits read.
int cxPrintfParseDigits(const char **p);
bool cxPrintfArgListHasIndex(cxPrintfArgList *args, int index);
bool cxPrintfFmtListHasRoom(cxPrintfItemList *items);
bool cxPrintfFmtListNewText(cxPrintfItemList *items, const char *start, const char *end);
bool cxPrintfEmitUChars(CxStringBuff *sb, const cxPrintfItem *item, const cxPrintfArg *arg, int width, int prec);
bool cxPrintfEmitWChars(qen_cs_t *cs, CxStringBuff *sb, const cxPrintfItem *item, const cxPrintfArg *arg, int width,
                        int prec);
// Groups the integer digits with the locale's separator and grouping rule.
bool cxPrintfDoThousandSep(const char *digits, size_t len, CxStringBuff *out);

#endif
