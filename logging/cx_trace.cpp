// cx_trace.cpp - indented traces on standard error for the toolkit's own developers; nothing in
// the system calls them.
#include <stdarg.h>
#include <stdio.h>

#include "cm_utils.h"

int CX_INTERNAL_TRACE_INDENT = 0;

namespace {

void trace(const char *tag, const char *format, va_list args) {
  fprintf(stderr, "%*s%s", CX_INTERNAL_TRACE_INDENT, "", tag);
  vfprintf(stderr, format, args);
}

}  // namespace

void cxIntlTraceEnter(const char *format, ...) {
  va_list args;
  va_start(args, format);
  trace("ENTER ", format, args);
  va_end(args);
  CX_INTERNAL_TRACE_INDENT += 3;
}

void cxIntlTraceLeave(const char *format, ...) {
  if (CX_INTERNAL_TRACE_INDENT >= 3) CX_INTERNAL_TRACE_INDENT -= 3;
  va_list args;
  va_start(args, format);
  trace("LEAVE ", format, args);
  va_end(args);
}

void cxIntlTracePoint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  trace("... ", format, args);
  va_end(args);
}
