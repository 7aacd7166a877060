// wvx_strtok.cpp - the tokenizer that splits property values such as "listenerNames", and the
// joining of strings. The tokenizer keeps a position in the caller's text and copies nothing
// until a token is asked for.
#include <string.h>

#include "cm_utils.h"

namespace {

bool noSeps(const char *seps) { return seps == nullptr || seps[0] == '\0'; }

const char *skipSeps(const char *p, const char *seps) { return p + strspn(p, seps); }

}  // namespace

WvxStrTokIter WvxStrTokIterator(const char *text, const char *seps) { return WvxStrTokIter{text, seps}; }

bool WvxStrTokIterHasNext(const WvxStrTokIter *iter) {
  if (iter == nullptr || iter->pos == nullptr || iter->pos[0] == '\0') return false;
  return noSeps(iter->seps) || *skipSeps(iter->pos, iter->seps) != '\0';
}

char *WvxStrTokIterGet(const WvxStrTokIter *iter) {
  if (iter == nullptr || iter->pos == nullptr || iter->pos[0] == '\0') return nullptr;
  if (noSeps(iter->seps)) {
    char one[2] = {iter->pos[0], '\0'};
    return PlkStringDup(one);
  }
  const char *start = skipSeps(iter->pos, iter->seps);
  if (*start == '\0') return nullptr;
  size_t len = strcspn(start, iter->seps);
  char *token = static_cast<char *>(PlkMemoryMalloc(len + 1));
  if (token == nullptr) return nullptr;
  memcpy(token, start, len);
  token[len] = '\0';
  return token;
}

WvxStrTokIter WvxStrTokIterNext(WvxStrTokIter iter) {
  if (iter.pos == nullptr || iter.pos[0] == '\0') return iter;
  if (noSeps(iter.seps)) {
    ++iter.pos;
    return iter;
  }
  const char *start = skipSeps(iter.pos, iter.seps);
  iter.pos = start + strcspn(start, iter.seps);
  return iter;
}

// Joins the non-NULL strings with `sep` between two of them.
char *WvxStrACat(int count, const char *const *strings, const char *sep) {
  CxStringBuff sb = CX_STRINGBUFF_INIT;
  bool first = true;
  if (!CxStringBuffAppendStr(&sb, "")) return nullptr;
  for (int i = 0; strings != nullptr && i < count; ++i) {
    if (strings[i] == nullptr) continue;
    if ((!first && sep != nullptr && !CxStringBuffAppendStr(&sb, sep)) || !CxStringBuffAppendStr(&sb, strings[i])) {
      CxStringBuffDiscard(&sb);
      return nullptr;
    }
    first = false;
  }
  CxStringBuffPack(&sb);
  return CxStringBuffTakeStr(&sb);
}
