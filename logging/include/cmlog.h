// cmlog.h - the logging toolkit's public calls.
//
// Programs open the toolkit with a properties file, obtain named loggers and handlers, and log
// messages and traces with typed parameter lists (marker/value pairs of WvxTypes.h ended by 0).
// Class implementations (handlers, filters, formatters) read events and message objects only
// through the calls below. Every call accepts NULL handles and then does nothing.
#ifndef CMLOG_H
#define CMLOG_H

#include <stdarg.h>

#include "WvxTypes.h"
#include "cm_utils.h"
#include "wvx_api.h"

// ---------------------------------------------------------------------------------------------
// Levels.

// Parses a level: a leading integer ("%d" scan rules), else a keyword at the start of the text
// in any case (FATAL, ERROR, WARN, INFO, DEBUG_MIN/MIN, DEBUG_MID/MID, DEBUG_MAX/MAX, ALL, OFF);
// -9999 when nothing matches or for NULL.
int WvxGetLevelFromString(const char *text);

// ---------------------------------------------------------------------------------------------
// Events (made by the logging calls, freed after dispatch; no lock taken here).
WvxEvent *WvxVaAllocEvent(int level, const char *catalogue, int set, int key, const char *text, va_list args);
void WvxFreeEvent(WvxEvent *event);
int64_t WvxGetEventTime(const WvxEvent *event);
int WvxGetEventLevel(const WvxEvent *event);
void WvxSetEventIsMessage(WvxEvent *event, bool isMessage);
bool WvxGetEventIsMessage(const WvxEvent *event);
bool WvxSetEventProp(WvxEvent *event, const char *key, const char *value);
bool WvxSetEventPropBool(WvxEvent *event, const char *key, unsigned char value);
bool WvxSetEventPropInt(WvxEvent *event, const char *key, int value);
bool WvxSetEventPropLong(WvxEvent *event, const char *key, int64_t value);
bool WvxSetEventPropFloat(WvxEvent *event, const char *key, float value);
bool WvxSetEventPropDouble(WvxEvent *event, const char *key, double value);
char *WvxGetEventProp(const WvxEvent *event, const char *key, bool *found);
unsigned char WvxGetEventPropBool(const WvxEvent *event, const char *key, bool *found);
int WvxGetEventPropInt(const WvxEvent *event, const char *key, bool *found);
int64_t WvxGetEventPropLong(const WvxEvent *event, const char *key, bool *found);
float WvxGetEventPropFloat(const WvxEvent *event, const char *key, bool *found);
double WvxGetEventPropDouble(const WvxEvent *event, const char *key, bool *found);
void WvxSetEventMessageId(WvxEvent *event, const char *id);
char *WvxGetEventMessageId(const WvxEvent *event);
char *WvxBindEventMsg(WvxEvent *event, WvxFBindMsg bind);

// ---------------------------------------------------------------------------------------------
// Parameters.
WvxParm *WvxCopyParm(const WvxParm *parm);
void WvxFreeParm(WvxParm *parm);
bool WvxCmpParms(const WvxParm *a, const WvxParm *b);

// ---------------------------------------------------------------------------------------------
// Message objects (locked).
WvxI18Msg *WvxAllocI18Msg(const char *catalogue, int set, int key, const char *text);
WvxI18Msg *WvxCopyI18Msg(const WvxI18Msg *msg);
void WvxFreeI18Msg(WvxI18Msg *msg);
void WvxSetI18MsgCat(WvxI18Msg *msg, const char *catalogue);
void WvxSetI18MsgTxt(WvxI18Msg *msg, const char *text);
void WvxSetI18MsgSet(WvxI18Msg *msg, int set);
void WvxSetI18MsgKey(WvxI18Msg *msg, int key);
bool WvxAddI18MsgParmString(WvxI18Msg *msg, const char *value);
bool WvxAddI18MsgParmInt(WvxI18Msg *msg, int value);
bool WvxAddI18MsgParmLong(WvxI18Msg *msg, int64_t value);
bool WvxAddI18MsgParmChar(WvxI18Msg *msg, char value);
bool WvxAddI18MsgParmBool(WvxI18Msg *msg, unsigned char value);
bool WvxAddI18MsgParmFloat(WvxI18Msg *msg, float value);
bool WvxAddI18MsgParmDouble(WvxI18Msg *msg, double value);

// Binding: the message's final UTF-8 text (catalogue text or default text, formatted with the
// parameters); a new string, NULL for NULL.
char *WvxBindI18Msg(WvxI18Msg *msg);
// The format filled with the parameters by the toolkit's printf engine; NULL when the format
// cannot be parsed or uses more parameters than the list holds.
char *WvxAprintf(const char *format, WvxParmList *parms);

// Reports a failing portability status through the error logger as a WARN event with the
// system's text for its error number; success is not reported.
void WvxReportPlatformErr(CxStatus status);

// ---------------------------------------------------------------------------------------------
// Typed property text on any string-to-string map (objects, events and configuration nodes
// store every value as text). A read that finds nothing gives 0 (NULL) and clears *found.
bool WvxSetMapProp(WvxStringToStringMap *map, const char *key, const char *value);
bool WvxSetMapPropBool(WvxStringToStringMap *map, const char *key, unsigned char value);
bool WvxSetMapPropInt(WvxStringToStringMap *map, const char *key, int value);
bool WvxSetMapPropLong(WvxStringToStringMap *map, const char *key, int64_t value);
bool WvxSetMapPropFloat(WvxStringToStringMap *map, const char *key, float value);
bool WvxSetMapPropDouble(WvxStringToStringMap *map, const char *key, double value);
bool WvxSetMapPropChar(WvxStringToStringMap *map, const char *key, char value);
char *WvxGetMapProp(WvxStringToStringMap *map, const char *key, bool *found);
unsigned char WvxGetMapPropBool(WvxStringToStringMap *map, const char *key, bool *found);
int WvxGetMapPropInt(WvxStringToStringMap *map, const char *key, bool *found);
int64_t WvxGetMapPropLong(WvxStringToStringMap *map, const char *key, bool *found);
float WvxGetMapPropFloat(WvxStringToStringMap *map, const char *key, bool *found);
double WvxGetMapPropDouble(WvxStringToStringMap *map, const char *key, bool *found);
char WvxGetMapPropChar(WvxStringToStringMap *map, const char *key, bool *found);

// ---------------------------------------------------------------------------------------------
// Configuration registry (locked). Nodes are named by dotted names; a node's parent is the
// registered node of its longest dotted prefix, and lookups inherit from it.
bool WvxLogMgrReadProps(const char *path);
WvxObjCfg *WvxLogMgrGetCfg(const char *name);
bool WvxLogMgrHasCfg(const char *name);
void WvxLogMgrAddCfg(WvxObjCfg *cfg);
bool WvxLogMgrApplyCfg(WvxObject obj, const char *name);
char *WvxGetInheritedObjCfgProp(WvxObjCfg *cfg, const char *key, bool *found);
void WvxLogMgrRemCfg(WvxObjCfg *cfg);
void WvxLogMgrUpdateCfg(WvxObjCfg *cfg);
WvxIterator WvxLogMgrConfigNames(void);

// Configuration nodes (locked).
WvxObjCfg *WvxAllocObjCfg(const char *name);
WvxObjCfg *WvxAcquireObjCfg(WvxObjCfg *cfg);
void WvxReleaseObjCfg(WvxObjCfg *cfg);
char *WvxObjCfgGetName(WvxObjCfg *cfg);
WvxObjCfg *WvxObjCfgGetParent(WvxObjCfg *cfg);
void WvxObjCfgSetParent(WvxObjCfg *cfg, WvxObjCfg *parent);
void WvxObjCfgAddChild(WvxObjCfg *cfg, WvxObjCfg *child);
void WvxObjCfgRemChild(WvxObjCfg *cfg, WvxObjCfg *child);
WvxIterator WvxObjCfgChildrenNames(WvxObjCfg *cfg);
WvxIterator WvxObjCfgProperties(WvxObjCfg *cfg);
void WvxObjCfgSetFromFile(WvxObjCfg *cfg, bool fromFile);
bool WvxObjCfgIsFromFile(WvxObjCfg *cfg);
bool WvxSetObjCfgProp(WvxObjCfg *cfg, const char *key, const char *value);
bool WvxSetObjCfgPropBool(WvxObjCfg *cfg, const char *key, unsigned char value);
bool WvxSetObjCfgPropInt(WvxObjCfg *cfg, const char *key, int value);
bool WvxSetObjCfgPropLong(WvxObjCfg *cfg, const char *key, int64_t value);
bool WvxSetObjCfgPropFloat(WvxObjCfg *cfg, const char *key, float value);
bool WvxSetObjCfgPropDouble(WvxObjCfg *cfg, const char *key, double value);
char *WvxGetObjCfgProp(WvxObjCfg *cfg, const char *key, bool *found);
unsigned char WvxGetObjCfgPropBool(WvxObjCfg *cfg, const char *key, bool *found);
int WvxGetObjCfgPropInt(WvxObjCfg *cfg, const char *key, bool *found);
int64_t WvxGetObjCfgPropLong(WvxObjCfg *cfg, const char *key, bool *found);
float WvxGetObjCfgPropFloat(WvxObjCfg *cfg, const char *key, bool *found);
double WvxGetObjCfgPropDouble(WvxObjCfg *cfg, const char *key, bool *found);

#endif
