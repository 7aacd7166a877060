// cx_printf.cpp - C-style entry points of the printf engine: parse the format, fetch each
// argument by its type code in index order, write. Used by callers such as the formatters' date
// text; message binding fills the argument table from typed parameters instead.
#include "cx_printf.h"

namespace {

// Fetches argument `a` of type `type` from a variable argument list.
void fetchVa(cxPrintfArg *a, va_list *args) {
  switch (a->type) {
    case CX_ARG_INT: case CX_ARG_SHORT: case CX_ARG_SCHAR: a->v.i = va_arg(*args, int); break;
    case CX_ARG_UINT: case CX_ARG_USHORT: case CX_ARG_UCHAR: case CX_ARG_WCHAR: a->v.i = va_arg(*args, unsigned); break;
    case CX_ARG_LONG: case CX_ARG_LLONG: case CX_ARG_INTMAX: case CX_ARG_SSIZE: case CX_ARG_PTRDIFF:
    case CX_ARG_ULONG: case CX_ARG_ULLONG: case CX_ARG_UINTMAX: case CX_ARG_SIZE:
      a->v.i = va_arg(*args, long long);
      break;
    case CX_ARG_DOUBLE: a->v.f = va_arg(*args, double); break;
    case CX_ARG_LDOUBLE: a->v.f = va_arg(*args, long double); break;
    default: a->v.p = va_arg(*args, const void *); break;  // pointers, strings, n
  }
}

// The same from an array of 16-byte values.
void fetchArray(cxPrintfArg *a, const CxPrintfValue *value) {
  switch (a->type) {
    case CX_ARG_INT: case CX_ARG_SHORT: case CX_ARG_SCHAR: a->v.i = static_cast<int32_t>(value->i); break;
    case CX_ARG_UINT: case CX_ARG_USHORT: case CX_ARG_UCHAR: case CX_ARG_WCHAR: a->v.i = static_cast<uint32_t>(value->i); break;
    case CX_ARG_DOUBLE: case CX_ARG_LDOUBLE: a->v.f = value->f; break;
    case CX_ARG_POINTER: case CX_ARG_STRING: case CX_ARG_WSTRING: case 60: case 61: case 62: case 63: a->v.p = value->p; break;
    default: a->v.i = value->i; break;
  }
}

// Parses, lets `fetch` fill every argument, writes. 0 when the format is invalid or an index
// has no type.
template <class Fetch>
size_t printfWith(qen_cs_t *cs, CxStringBuff *sb, const char *format, Fetch fetch) {
  if (sb == nullptr || format == nullptr) return 0;
  cxPrintfItemList items = {nullptr, 0, 0};
  cxPrintfArgList args = {nullptr, 0, 0};
  size_t written = 0;
  bool ok = !CxPrintfProcessFmts(format, &items, &args);
  for (size_t i = 0; ok && i < args.count; ++i) {
    if (args.args[i].type == CX_ARG_NONE)
      ok = false;
    else
      fetch(&args.args[i], i);
  }
  if (ok) {
    bool error = false;
    written = cxPrintfEmitAll(cs, sb, &items, &args, &error);
  }
  cxPrintfDiscard(&items, &args);
  return written;
}

}  // namespace

size_t CxStringBuffPrintfV(qen_cs_t *cs, CxStringBuff *sb, const char *format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  size_t n = printfWith(cs, sb, format, [&ap](cxPrintfArg *a, size_t) { fetchVa(a, &ap); });
  va_end(ap);
  return n;
}

size_t CxStringBuffPrintf(qen_cs_t *cs, CxStringBuff *sb, const char *format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = CxStringBuffPrintfV(cs, sb, format, args);
  va_end(args);
  return n;
}

size_t CxStringBuffPrintfA(qen_cs_t *cs, CxStringBuff *sb, const char *format, const CxPrintfValue *values) {
  if (values == nullptr) return 0;
  return printfWith(cs, sb, format, [values](cxPrintfArg *a, size_t i) { fetchArray(a, &values[i]); });
}
