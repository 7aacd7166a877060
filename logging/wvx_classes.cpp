// wvx_classes.cpp - the class registry: registration of classes with the defaults of their type,
// the eleven built-in classes, and the class-name groups.
//
// The registry is created together with the built-in classes, at the toolkit's opening or at the
// first registration of a class of the program's own, so that the built-ins always come first.
// Classes cannot be removed; they are freed when the toolkit closes.
#include "wvx_filters.h"
#include "wvx_formatters.h"
#include "wvx_handlers.h"
#include "wvx_internal.h"

// Holds the class record of every registered name, with the record's own pointer as the value. It
// is nullptr until wvxIntlInitClasses runs and again after wvxIntlCloseClasses, so
// wvxIntlInitClasses uses it as the flag that the registry exists.
WvxStringToObjClassMap *WVX_TK_CLASSES = nullptr;
// Each of the four name groups holds the names of one type's classes in order of registration;
// namesOfType picks which group addClass adds a name to.
WvxStringGroup *WVX_TK_LOGGER_CLASSNAMES = nullptr;
WvxStringGroup *WVX_TK_FILTER_CLASSNAMES = nullptr;
WvxStringGroup *WVX_TK_HANDLER_CLASSNAMES = nullptr;
WvxStringGroup *WVX_TK_FORMATTER_CLASSNAMES = nullptr;
// Created and freed together with the class registry, though nothing in this file puts entries in
// it.
WvxStringToObjMap *WVX_TK_INSTANCES = nullptr;

namespace {

// The class map lends its records and frees none of them, so each record's description, name and
// memory are freed here before the map itself is freed.
void freeRegistries() {
  if (WVX_TK_CLASSES != nullptr) {
    for (wvxLink *link = WVX_TK_CLASSES->chain.first; link != nullptr; link = link->next) {
      auto cls = static_cast<WvxObjClass *>(link->elem);
      wvxIntlFreeI18Msg(cls->desc);
      PlkMemoryFree(cls->name);
      PlkMemoryFree(cls);
    }
  }
  wvxIntlFreeStringToObjClassMap(WVX_TK_CLASSES);
  wvxIntlFreeStringGroup(WVX_TK_LOGGER_CLASSNAMES);
  wvxIntlFreeStringGroup(WVX_TK_FILTER_CLASSNAMES);
  wvxIntlFreeStringGroup(WVX_TK_HANDLER_CLASSNAMES);
  wvxIntlFreeStringGroup(WVX_TK_FORMATTER_CLASSNAMES);
  wvxIntlFreeStringToObjMap(WVX_TK_INSTANCES);
  // The globals are reset to nullptr so that a later wvxIntlInitClasses sees no registry and
  // builds a fresh one, built-ins included.
  WVX_TK_CLASSES = nullptr;
  WVX_TK_LOGGER_CLASSNAMES = WVX_TK_FILTER_CLASSNAMES = nullptr;
  WVX_TK_HANDLER_CLASSNAMES = WVX_TK_FORMATTER_CLASSNAMES = nullptr;
  WVX_TK_INSTANCES = nullptr;
}

// Any type other than logger, filter or handler falls to the formatter group, so an unexpected
// type still gets a group.
WvxStringGroup *namesOfType(uint32_t type) {
  switch (type) {
    case WVX_TYPE_LOGGER:
      return WVX_TK_LOGGER_CLASSNAMES;
    case WVX_TYPE_FILTER:
      return WVX_TK_FILTER_CLASSNAMES;
    case WVX_TYPE_HANDLER:
      return WVX_TK_HANDLER_CLASSNAMES;
    default:
      return WVX_TK_FORMATTER_CLASSNAMES;
  }
}

// The description of a built-in class: its text in the toolkit's table.
WvxI18Msg *builtinDesc(int index) { return wvxIntlAllocI18Msg(WVXMSG_CATALOGUE, 1, index, wvxmsg[index]); }

// Each description is copied by addClass, so the temporary message is freed right after each
// registration. The classes passed a nullptr description are registered without one. Any nullptr
// operation takes the type's default in the wvxIntlAdd*Class call, so wvx_kiftraceformatter gets
// the basic formatter's header and trailer.
void registerBuiltins() {
  WvxI18Msg *d;
  d = builtinDesc(WVX_MSG_DESC_BASICLOGGER);
  wvxIntlAddLoggerClass("wvx_basiclogger", d, nullptr, nullptr, WvxBasicLoggerFCfgChange, nullptr);
  wvxIntlFreeI18Msg(d);
  d = builtinDesc(WVX_MSG_DESC_PDLOGGER);
  wvxIntlAddLoggerClass("wvx_pdlogger", d, WvxPDLoggerFAllocVars, WvxPDLoggerFFreeVars, WvxPDLoggerFCfgChange,
                        WvxPDLoggerFLog);
  wvxIntlFreeI18Msg(d);
  d = builtinDesc(WVX_MSG_DESC_LEVELFILTER);
  wvxIntlAddFilterClass("wvx_levelfilter", d, nullptr, nullptr, WvxLevelFilterFCfgChange, nullptr,
                        WvxLevelFilterFIsLoggable, nullptr);
  wvxIntlFreeI18Msg(d);
  wvxIntlAddFilterClass("wvx_msgidfilter", nullptr, WvxMsgIdFilterFAllocVars, WvxMsgIdFilterFFreeVars,
                        WvxMsgIdFilterFCfgChange, nullptr, WvxMsgIdFilterFIsLoggable, nullptr);
  d = builtinDesc(WVX_MSG_DESC_CONSOLEHANDLER);
  wvxIntlAddHandlerClass("wvx_consolehandler", d, WvxConsoleHandlerFAllocVars, WvxConsoleHandlerFFreeVars,
                         WvxBasicHandlerFCfgChange, WvxConsoleHandlerFProcess, WvxConsoleHandlerFOpen,
                         WvxConsoleHandlerFClose);
  wvxIntlFreeI18Msg(d);
  d = builtinDesc(WVX_MSG_DESC_FILEHANDLER);
  wvxIntlAddHandlerClass("wvx_filehandler", d, WvxFileHandlerFAllocVars, WvxFileHandlerFFreeVars,
                         WvxFileHandlerFCfgChange, WvxFileHandlerFProcess, WvxFileHandlerFOpen, WvxFileHandlerFClose);
  wvxIntlFreeI18Msg(d);
  wvxIntlAddHandlerClass("wvx_jbqhandler", nullptr, WvxJBQHandlerFAllocVars, WvxJBQHandlerFFreeVars,
                         WvxJBQHandlerFCfgChange, WvxJBQHandlerFProcess, WvxJBQHandlerFOpen, WvxJBQHandlerFClose);
  wvxIntlAddHandlerClass("wvx_multiproc_filehandler", nullptr, WvxFileHandlerFAllocVars, WvxFileHandlerFFreeVars,
                         WvxFileHandlerFCfgChange, WvxMultiProcFileHandlerFProcess, WvxMultiProcFileHandlerFOpen,
                         WvxMultiProcFileHandlerFClose);
  d = builtinDesc(WVX_MSG_DESC_BASICFORMATTER);
  wvxIntlAddFormatterClass("wvx_basicformatter", d, nullptr, nullptr, WvxBasicFormatterFCfgChange,
                           WvxBasicFormatterFFormat, WvxBasicFormatterFGetHeader, WvxBasicFormatterFGetTrailer,
                           wvxIntlBindI18Msg);
  wvxIntlFreeI18Msg(d);
  d = builtinDesc(WVX_MSG_DESC_XMLFORMATTER);
  wvxIntlAddFormatterClass("wvx_xmlformatter", d, WvxPDXMLFormatterFAllocVars, WvxPDXMLFormatterFFreeVars,
                           WvxPDXMLFormatterFCfgChange, WvxPDXMLFormatterFFormat, WvxPDXMLFormatterFGetHeader,
                           WvxPDXMLFormatterFGetTrailer, wvxIntlBindI18Msg);
  wvxIntlFreeI18Msg(d);
  wvxIntlAddFormatterClass("wvx_kiftraceformatter", nullptr, nullptr, nullptr, nullptr, WvxKifTraceFormatterFFormat,
                           nullptr, nullptr, wvxIntlBindI18Msg);
}

// Registers a class record whose type-specific slots the caller has filled.
bool addClass(WvxObjClass proto, const char *name, WvxI18Msg *desc) {
  // wvxIntlInitClasses is called here so that the first registration of a program class builds the
  // registry and the built-ins before that class. Calls from registerBuiltins come back through
  // here. By then WVX_TK_CLASSES is already set, so the call returns true at once without
  // recursing. A name already in the map is refused, so a registered class is never replaced.
  if (name == nullptr || !wvxIntlInitClasses() || wvxIntlStringToObjClassMapHasKey(WVX_TK_CLASSES, name)) return false;
  auto *cls = static_cast<WvxObjClass *>(PlkMemoryMalloc(sizeof(WvxObjClass)));
  char *copy = PlkStringDup(name);
  // The description is copied so that the caller keeps ownership of its own message.
  WvxI18Msg *descCopy = desc != nullptr ? wvxIntlCopyI18Msg(desc) : nullptr;
  if (cls == nullptr || copy == nullptr || (desc != nullptr && descCopy == nullptr)) {
    PlkMemoryFree(cls);
    PlkMemoryFree(copy);
    wvxIntlFreeI18Msg(descCopy);
    wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_OUT_OF_MEMORY, WVX_END);
    return false;
  }
  *cls = proto;
  cls->name = copy;
  cls->desc = descCopy;
  // The record must be in the map and its name in its type's group, or neither.
  if (!wvxIntlStringToObjClassMapPut(WVX_TK_CLASSES, name, cls) ||
      !wvxIntlStringGroupAdd(namesOfType(cls->type), name)) {
    // If the put succeeded but the group add failed, this removes the map entry before the record
    // is freed, so the map holds no freed pointer. If the put itself failed, the key is absent and
    // the removal simply returns false.
    wvxIntlStringToObjClassMapRem(WVX_TK_CLASSES, name);
    wvxIntlFreeI18Msg(descCopy);
    PlkMemoryFree(copy);
    PlkMemoryFree(cls);
    wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_OUT_OF_MEMORY, WVX_END);
    return false;
  }
  return true;
}

WvxObjClass classOf(uint32_t type, WvxFAllocVars fAlloc, WvxFFreeVars fFree, WvxFCfgChange fCfg) {
  // Value-initialization zeroes every field, so slots the callers do not set stay nullptr.
  // fAllocVars, fFreeVars and fCfgChange are stored as given and have no default.
  WvxObjClass cls{};
  cls.type = type;
  cls.fAllocVars = fAlloc;
  cls.fFreeVars = fFree;
  cls.fCfgChange = fCfg;
  return cls;
}

}  // namespace

bool wvxIntlInitClasses(void) {
  if (WVX_TK_CLASSES != nullptr) return true;
  WVX_TK_CLASSES = wvxIntlAllocStringToObjClassMap();
  WVX_TK_LOGGER_CLASSNAMES = wvxIntlAllocStringGroup();
  WVX_TK_FILTER_CLASSNAMES = wvxIntlAllocStringGroup();
  WVX_TK_HANDLER_CLASSNAMES = wvxIntlAllocStringGroup();
  WVX_TK_FORMATTER_CLASSNAMES = wvxIntlAllocStringGroup();
  WVX_TK_INSTANCES = wvxIntlAllocStringToObjMap();
  // If any of the six containers fails, all of them are freed and the globals reset, so a failed
  // opening leaves no half-built registry behind.
  if (WVX_TK_CLASSES == nullptr || WVX_TK_LOGGER_CLASSNAMES == nullptr || WVX_TK_FILTER_CLASSNAMES == nullptr ||
      WVX_TK_HANDLER_CLASSNAMES == nullptr || WVX_TK_FORMATTER_CLASSNAMES == nullptr || WVX_TK_INSTANCES == nullptr) {
    freeRegistries();
    wvxPrintToolkitMsg(WVX_MSG_INIT_FAILED, nullptr);
    return false;
  }
  // The registry is already set at this point, which lets the registrations inside pass the check
  // at the top of this function.
  registerBuiltins();
  return true;
}

void wvxIntlCloseClasses(void) { freeRegistries(); }

bool wvxIntlAddLoggerClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree,
                           WvxFCfgChange fCfg, WvxFLog fLog) {
  WvxObjClass cls = classOf(WVX_TYPE_LOGGER, fAlloc, fFree, fCfg);
  // A nullptr log operation takes the basic object log, so the record never holds a nullptr there.
  cls.ops.logger.fLog = fLog != nullptr ? fLog : WvxBasicObjectFLog;
  return addClass(cls, name, desc);
}

bool wvxIntlAddFilterClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree,
                           WvxFCfgChange fCfg, WvxFProcess fProcess, WvxFIsLoggable fIsLoggable, WvxFLog fLog) {
  WvxObjClass cls = classOf(WVX_TYPE_FILTER, fAlloc, fFree, fCfg);
  cls.ops.filter.fProcess = fProcess != nullptr ? fProcess : WvxBasicFilterFProcess;
  // A filter registered without its own loggable test gets the level filter's test.
  cls.ops.filter.fIsLoggable = fIsLoggable != nullptr ? fIsLoggable : WvxLevelFilterFIsLoggable;
  cls.ops.filter.fLog = fLog != nullptr ? fLog : WvxBasicObjectFLog;
  return addClass(cls, name, desc);
}

bool wvxIntlAddHandlerClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree,
                            WvxFCfgChange fCfg, WvxFProcess fProcess, WvxFOpen fOpen, WvxFClose fClose) {
  WvxObjClass cls = classOf(WVX_TYPE_HANDLER, fAlloc, fFree, fCfg);
  // Every handler operation passed as nullptr takes the basic handler's form.
  cls.ops.handler.fProcess = fProcess != nullptr ? fProcess : WvxBasicHandlerFProcess;
  cls.ops.handler.fOpen = fOpen != nullptr ? fOpen : WvxBasicHandlerFOpen;
  cls.ops.handler.fClose = fClose != nullptr ? fClose : WvxBasicHandlerFClose;
  return addClass(cls, name, desc);
}

bool wvxIntlAddFormatterClass(const char *name, WvxI18Msg *desc, WvxFAllocVars fAlloc, WvxFFreeVars fFree,
                              WvxFCfgChange fCfg, WvxFFormat fFormat, WvxFGetHeader fHeader, WvxFGetTrailer fTrailer,
                              WvxFBindMsg fBind) {
  WvxObjClass cls = classOf(WVX_TYPE_FORMATTER, fAlloc, fFree, fCfg);
  cls.ops.formatter.fFormat = fFormat != nullptr ? fFormat : WvxBasicFormatterFFormat;
  cls.ops.formatter.fGetHeader = fHeader != nullptr ? fHeader : WvxBasicFormatterFGetHeader;
  cls.ops.formatter.fGetTrailer = fTrailer != nullptr ? fTrailer : WvxBasicFormatterFGetTrailer;
  // A formatter registered without a bind function uses wvxIntlBindI18Msg, which is also what
  // every built-in formatter passes explicitly.
  cls.ops.formatter.fBindMsg = fBind != nullptr ? fBind : wvxIntlBindI18Msg;
  return addClass(cls, name, desc);
}
