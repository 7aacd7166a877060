// wvx_parm.cpp - parameter records: one typed value of a message (bool, int, long, float,
// double, char or an owned string). A long carries all 64 bits.
#include <string.h>

#include "wvx_event.h"

namespace {
bool knownType(WvxParmType t) { return t >= WVX_BOOL && t <= WVX_STRING; }
}  // namespace

WvxParm *WvxCopyParm(const WvxParm *parm) {
  if (parm == nullptr) return nullptr;
  auto *copy = static_cast<WvxParm *>(PlkMemoryCalloc(1, sizeof(WvxParm)));
  if (copy == nullptr) return nullptr;
  copy->type = parm->type;
  if (!knownType(parm->type)) return copy;  // only the type is copied
  copy->v = parm->v;
  if (parm->type == WVX_STRING && parm->v.s != nullptr && (copy->v.s = PlkStringDup(parm->v.s)) == nullptr) {
    PlkMemoryFree(copy);
    return nullptr;
  }
  return copy;
}

void WvxFreeParm(WvxParm *parm) {
  if (parm == nullptr) return;
  if (parm->type == WVX_STRING) PlkMemoryFree(parm->v.s);
  PlkMemoryFree(parm);
}

bool WvxCmpParms(const WvxParm *a, const WvxParm *b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->type != b->type) return false;
  switch (a->type) {
    case WVX_BOOL: return a->v.b == b->v.b;
    case WVX_CHAR: return a->v.c == b->v.c;
    case WVX_INT: return a->v.i == b->v.i;
    case WVX_LONG: return a->v.l == b->v.l;
    case WVX_FLOAT: return a->v.f == b->v.f;
    case WVX_DOUBLE: return a->v.d == b->v.d;
    case WVX_STRING: return a->v.s != nullptr && b->v.s != nullptr && strcmp(a->v.s, b->v.s) == 0;
    default: return false;
  }
}
