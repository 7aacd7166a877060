// wvx_bind.cpp - message binding: a message object becomes its final UTF-8 text, the catalogue's
// text for the locale if there is one, else the default text, formatted with the typed
// parameters by the toolkit's printf engine (so "%2$s %1$s" works). Formatters bind the messages
// of the events they format; the toolkit binds class descriptions and its own messages the same
// way. Runs under the API lock.
#include "cx_printf.h"
#include "qen_cat.h"
#include "qen_cs.h"
#include "wvx_event.h"
#include "wvx_msg.h"
#include "wvx_toolkit.h"

namespace {

// The argument of printf type code `type` that a parameter gives: the parameter decides the
// type, whatever the conversion implies.
cxPrintfArg argOf(const WvxParm *p) {
  cxPrintfArg a{CX_ARG_INT, {0}};
  switch (p->type) {
    case WVX_BOOL: a.v.i = static_cast<signed char>(p->v.b); break;
    case WVX_INT: a.v.i = p->v.i; break;
    case WVX_LONG: a.type = CX_ARG_LONG; a.v.i = p->v.l; break;
    case WVX_FLOAT: a.type = CX_ARG_DOUBLE; a.v.f = p->v.f; break;
    case WVX_DOUBLE: a.type = CX_ARG_DOUBLE; a.v.f = p->v.d; break;
    case WVX_CHAR: a.type = CX_ARG_UCHAR; a.v.i = static_cast<signed char>(p->v.c); break;
    case WVX_STRING: a.type = CX_ARG_STRING; a.v.p = p->v.s; break;
    default: break;
  }
  return a;
}

qen_cs_t *utf8Handle() { return WVX_CS_UTF8 != nullptr ? WVX_CS_UTF8 : qen_cs_new("UTF8"); }

}  // namespace

char *WvxAprintf(const char *format, WvxParmList *parms) {
  if (format == nullptr) return nullptr;
  cxPrintfItemList items = {nullptr, 0, 0};
  cxPrintfArgList args = {nullptr, 0, 0};
  bool ok = !CxPrintfProcessFmts(format, &items, &args);
  for (size_t i = 0; ok && i < args.count; ++i) {
    const WvxParm *p = WvxParmListGetIndex(parms, static_cast<int>(i));
    if (p == nullptr)
      ok = false;  // fewer parameters than the format uses
    else
      args.args[i] = argOf(p);
  }
  char *text = nullptr;
  if (ok) {
    CxStringBuff sb = CX_STRINGBUFF_INIT;
    bool error = false;
    cxPrintfEmitAll(nullptr, &sb, &items, &args, &error);
    if (!error) text = sb.str != nullptr ? CxStringBuffTakeStr(&sb) : PlkStringDup("");
    CxStringBuffDiscard(&sb);
  }
  cxPrintfDiscard(&items, &args);
  return text;
}

char *wvxIntlBindI18Msg(WvxI18Msg *msg) {
  if (msg == nullptr) return nullptr;
  char *text;
  if (msg->catalogue != nullptr) {
    // The catalogue stays cached after closing, for the next binding.
    qen_cat_t *cat = qen_catopen(msg->catalogue, 0, msg->locale);
    text = WvxAprintf(qen_catgets(cat, msg->set, msg->key, msg->text, utf8Handle()), msg->parms);
    if (cat != nullptr) qen_catclose(cat);
  } else {
    text = WvxAprintf(msg->text, msg->parms);
  }
  return text != nullptr ? text : PlkStringDup(msg->text);
}

char *WvxBindI18Msg(WvxI18Msg *msg) {
  return wvxLocked<char *>(nullptr, [&] { return wvxIntlBindI18Msg(msg); });
}
