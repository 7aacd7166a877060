// wvx_i18msg.cpp - message objects: where a message's text may come from (catalogue, set, key),
// its default text or format, its typed parameters and the locale for the catalogue lookup.
#include "wvx_event.h"
#include "wvx_toolkit.h"

namespace {

// Replaces an owned string with a copy of `value`; false (unchanged) when memory runs out.
bool replaceString(char **slot, const char *value) {
  // The copy is made before the old string is freed, so a failed copy leaves the slot as it was; a
  // NULL value frees the string and leaves the slot NULL.
  char *copy = nullptr;
  if (value != nullptr && (copy = PlkStringDup(value)) == nullptr) return false;
  PlkMemoryFree(*slot);
  *slot = copy;
  return true;
}

bool addParm(WvxI18Msg *msg, const WvxParm &parm) {
  // A NULL message, a list that cannot be allocated or a failed append all give false.
  WvxParmList *list = wvxGetI18MsgParmList(msg);
  return list != nullptr && wvxIntlParmListAppend(list, &parm);
}

}  // namespace

WvxI18Msg *wvxIntlAllocI18Msg(const char *catalogue, int set, int key, const char *text) {
  // Calloc leaves the catalogue, text, parameter list and locale NULL, so replaceString starts
  // from empty slots and the parameter list is created only when first needed.
  auto *msg = static_cast<WvxI18Msg *>(PlkMemoryCalloc(1, sizeof(WvxI18Msg)));
  if (msg == nullptr) return nullptr;
  msg->set = set;
  msg->key = key;
  // On failure the partly built message is freed whole, so the caller never receives a message
  // missing its catalogue or text.
  if (!replaceString(&msg->catalogue, catalogue) || !replaceString(&msg->text, text)) {
    wvxIntlFreeI18Msg(msg);
    return nullptr;
  }
  return msg;
}

// A deep copy; the locale pointer is shared (it is borrowed anyway).
WvxI18Msg *wvxIntlCopyI18Msg(const WvxI18Msg *msg) {
  if (msg == nullptr) return nullptr;
  WvxI18Msg *copy = wvxIntlAllocI18Msg(msg->catalogue, msg->set, msg->key, msg->text);
  if (copy == nullptr) return nullptr;
  // Only the pointer is copied, so the caller's locale string must outlive the copy as well as the
  // original.
  copy->locale = msg->locale;
  // A message without parameters keeps a NULL list in the copy too; a failed list copy discards
  // the whole copy.
  if (msg->parms != nullptr && (copy->parms = wvxIntlCopyParmList(msg->parms)) == nullptr) {
    wvxIntlFreeI18Msg(copy);
    return nullptr;
  }
  return copy;
}

// The locale is not freed, since the message only borrows it.
void wvxIntlFreeI18Msg(WvxI18Msg *msg) {
  if (msg == nullptr) return;
  PlkMemoryFree(msg->catalogue);
  PlkMemoryFree(msg->text);
  wvxIntlFreeParmList(msg->parms);
  PlkMemoryFree(msg);
}

void wvxSetI18MsgLocale(WvxI18Msg *msg, const char *locale) {
  // Only the pointer is stored; the caller must keep that string alive for as long as the message
  // uses it.
  if (msg != nullptr) msg->locale = locale;
}

WvxParmList *wvxGetI18MsgParmList(WvxI18Msg *msg) {
  if (msg == nullptr) return nullptr;
  // The list is created lazily; when allocation fails, parms stays NULL and the next call tries
  // again.
  if (msg->parms == nullptr) msg->parms = wvxIntlAllocParmList();
  return msg->parms;
}

bool wvxIntlAddI18MsgParmString(WvxI18Msg *msg, const char *value) {
  // The empty braces zero the value union before the single member for this type is set.
  WvxParm p{WVX_STRING, {}};
  p.v.s = const_cast<char *>(value);  // copied by the list
  return addParm(msg, p);
}

bool wvxIntlAddI18MsgParmInt(WvxI18Msg *msg, int value) {
  WvxParm p{WVX_INT, {}};
  p.v.i = value;
  return addParm(msg, p);
}

bool wvxIntlAddI18MsgParmLong(WvxI18Msg *msg, int64_t value) {
  WvxParm p{WVX_LONG, {}};
  p.v.l = value;
  return addParm(msg, p);
}

bool wvxIntlAddI18MsgParmChar(WvxI18Msg *msg, char value) {
  WvxParm p{WVX_CHAR, {}};
  p.v.c = value;
  return addParm(msg, p);
}

bool wvxIntlAddI18MsgParmBool(WvxI18Msg *msg, unsigned char value) {
  WvxParm p{WVX_BOOL, {}};
  p.v.b = value;
  return addParm(msg, p);
}

bool wvxIntlAddI18MsgParmFloat(WvxI18Msg *msg, float value) {
  WvxParm p{WVX_FLOAT, {}};
  p.v.f = value;
  return addParm(msg, p);
}

bool wvxIntlAddI18MsgParmDouble(WvxI18Msg *msg, double value) {
  WvxParm p{WVX_DOUBLE, {}};
  p.v.d = value;
  return addParm(msg, p);
}

// ---- public forms: each takes the API lock ------------------------------------------------

WvxI18Msg *WvxAllocI18Msg(const char *catalogue, int set, int key, const char *text) {
  // Each public form runs its internal counterpart inside wvxLocked; the lambda captures by
  // reference, which holds because it runs within this call.
  return wvxLocked<WvxI18Msg *>(nullptr, [&] { return wvxIntlAllocI18Msg(catalogue, set, key, text); });
}
WvxI18Msg *WvxCopyI18Msg(const WvxI18Msg *msg) {
  return wvxLocked<WvxI18Msg *>(nullptr, [&] { return wvxIntlCopyI18Msg(msg); });
}
void WvxFreeI18Msg(WvxI18Msg *msg) {
  // The void forms return true from the lambda only to fit wvxLocked's typed result, which is then
  // discarded.
  wvxLocked<bool>(false, [&] { wvxIntlFreeI18Msg(msg); return true; });
}
void WvxSetI18MsgCat(WvxI18Msg *msg, const char *catalogue) {
  // A NULL message is rejected before the lock is taken; a NULL catalogue clears it, and running
  // out of memory leaves the old catalogue in place with no report.
  if (msg != nullptr) wvxLocked<bool>(false, [&] { return replaceString(&msg->catalogue, catalogue); });
}
void WvxSetI18MsgTxt(WvxI18Msg *msg, const char *text) {
  if (msg != nullptr) wvxLocked<bool>(false, [&] { return replaceString(&msg->text, text); });
}
void WvxSetI18MsgSet(WvxI18Msg *msg, int set) {
  // The set and key are plain integers written under the lock, with no range check.
  if (msg != nullptr) wvxLocked<bool>(false, [&] { msg->set = set; return true; });
}
void WvxSetI18MsgKey(WvxI18Msg *msg, int key) {
  if (msg != nullptr) wvxLocked<bool>(false, [&] { msg->key = key; return true; });
}
bool WvxAddI18MsgParmString(WvxI18Msg *msg, const char *value) {
  // A NULL message reaches addParm and gives false there.
  return wvxLocked<bool>(false, [&] { return wvxIntlAddI18MsgParmString(msg, value); });
}
bool WvxAddI18MsgParmInt(WvxI18Msg *msg, int value) {
  return wvxLocked<bool>(false, [&] { return wvxIntlAddI18MsgParmInt(msg, value); });
}
bool WvxAddI18MsgParmLong(WvxI18Msg *msg, int64_t value) {
  return wvxLocked<bool>(false, [&] { return wvxIntlAddI18MsgParmLong(msg, value); });
}
bool WvxAddI18MsgParmChar(WvxI18Msg *msg, char value) {
  return wvxLocked<bool>(false, [&] { return wvxIntlAddI18MsgParmChar(msg, value); });
}
bool WvxAddI18MsgParmBool(WvxI18Msg *msg, unsigned char value) {
  return wvxLocked<bool>(false, [&] { return wvxIntlAddI18MsgParmBool(msg, value); });
}
bool WvxAddI18MsgParmFloat(WvxI18Msg *msg, float value) {
  return wvxLocked<bool>(false, [&] { return wvxIntlAddI18MsgParmFloat(msg, value); });
}
bool WvxAddI18MsgParmDouble(WvxI18Msg *msg, double value) {
  return wvxLocked<bool>(false, [&] { return wvxIntlAddI18MsgParmDouble(msg, value); });
}
