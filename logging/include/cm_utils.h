// cm_utils.h - the logging toolkit's utilities: portability layer, containers, string buffer,
// property list, memory and string wrappers, tokenizer, wildcard match and printf entry points.
//
// The toolkit reaches the operating system only through the Cx calls below; each wraps one or a
// few POSIX calls and turns their outcome into a CxStatus without logging anything itself (the
// callers hand failures to WvxReportPlatformErr). None of these primitives locks anything; the
// public container calls (prefix Wvx) take the toolkit's API lock, their wvxIntl twins
// (wvx_containers.h) assume the caller holds it.
#ifndef CM_UTILS_H
#define CM_UTILS_H

#include <stdarg.h>
#include <stdio.h>

#include "WvxTypes.h"

typedef struct qen_cs qen_cs_t;  // code-set handle of the internationalisation library

// ---------------------------------------------------------------------------------------------
// Status values.
inline CxStatus CxStatusSuccess() { return CX_STATUS_SUCCESS; }
inline CxStatus CxStatusError(int err) { return (static_cast<CxStatus>(static_cast<uint32_t>(err)) << 32) | CX_STATUS_FAILURE; }
inline bool CxStatusIsSuccess(CxStatus s) { return (s & 0xFF) == CX_STATUS_SUCCESS; }
inline int CxStatusGetErrno(CxStatus s) { return static_cast<int>(s >> 32); }

// ---------------------------------------------------------------------------------------------
// Files. Names are localised first ('\' becomes '/'); a name of CX_MAX_PATH characters or more
// is refused with ENAMETOOLONG.
CxStatus CxFileOpen(CxFile *file, const char *name, int flags);
CxStatus CxFileOpenMode(CxFile *file, const char *name, int flags, mode_t mode);
CxStatus CxFileClose(CxFile *file);
CxStatus CxFileRead(CxFile *file, void *buf, size_t size, ssize_t *count);
CxStatus CxFileWrite(CxFile *file, const void *data, size_t len, ssize_t *count);
CxStatus CxFileSeek(CxFile *file, off_t offset, int origin);
CxStatus CxFileFlush(CxFile *file);
CxStatus CxFileGetSize(CxFile *file, int64_t *size);
CxStatus CxFileTrunc(CxFile *file);
bool CxFileNameLocalize(const char *name, char *buf, size_t size);
CxStatus CxFileNameRename(const char *oldName, const char *newName);
CxStatus CxFileNameRemove(const char *name);
bool CxFileNameGetNative(const char *name, char *buf, size_t size);
CxStatus CxFileNameGetInfo(CxFileInfo *info, const char *name);
CxStatus CxFileNameGetSize(const char *name, int64_t *size);

// Paths. The int results are 0 or an error number.
bool CxInitFilePath(CxFilePath *path, const char *name);
bool CxFilePathParent(const CxFilePath *path, CxFilePath *parent);
int CxFilePathIsDir(const CxFilePath *path);
int CxFilePathExists(const CxFilePath *path);
int CxFilePathMkdirs(const CxFilePath *path, mode_t mode);

// Mutexes (serialise threads).
CxStatus CxMutexCreate(CxMutex *mutex);
CxStatus CxMutexLock(CxMutex mutex);
CxStatus CxMutexUnlock(CxMutex mutex);
CxStatus CxMutexDestroy(CxMutex *mutex);

// System V semaphores (serialise processes); a lock is given back by the system when its
// holder dies.
CxStatus CxSemOpen(CxSem *sem, key_t key);
CxStatus CxSemLock(CxSem sem);
CxStatus CxSemUnlock(CxSem sem);
CxStatus CxSemClose(CxSem *sem);

// Processes and threads.
pid_t CxProcessGetCurrentID(void);
CxStatus CxProcessGetCwd(char *buf, size_t size);
const char *CxProcessGetEnv(const char *name);
CxStatus CxProcessCreate(pid_t *pid, const char *path, char *const argv[]);
CxStatus CxProcessWaitFor(pid_t pid, CxProcessStatus *status, bool wait);
CxStatus CxProcessRelease(pid_t *pid);
uint32_t CxThreadGetCurrentID(void);
CxStatus CxThreadCreate(CxThread *thread, size_t stackSize, void *(*start)(void *), void *arg);
CxStatus CxThreadJoin(CxThread thread);
void CxThreadSleep(int milliseconds);
void CxThreadYield(void);
bool CxHasThreadSupport(void);

// System.
CxStatus CxSystemGetFQHostname(char *buf, size_t size);
int64_t CxSystemGetTimestamp(void);  // milliseconds since the epoch

// Characters.
bool CxIsASCIIDigit(int c);
bool CxIsLocalDigit(int c);
bool CxIsASCIIAlpha(int c);
void CxETOA(char *text);

// ---------------------------------------------------------------------------------------------
// String buffer. Every operation accepts NULL and then fails; on memory exhaustion it fails and
// leaves the buffer unchanged.
bool CxStringBuffAppendChar(CxStringBuff *sb, char c);
bool CxStringBuffAppendStr(CxStringBuff *sb, const char *text);
bool CxStringBuffAppendStrN(CxStringBuff *sb, const char *text, long n);
bool CxStringBuffAppendWStrN(CxStringBuff *sb, qen_cs_t *cs, const uint16_t *text, long n);
bool CxStringBuffAppendInt32(CxStringBuff *sb, int32_t value);
bool CxStringBuffAppendInt64(CxStringBuff *sb, int64_t value);
bool CxStringBuffAppendUInt64(CxStringBuff *sb, uint64_t value);
bool CxStringBuffAppendEBCDICInt64(CxStringBuff *sb, int64_t value);
bool CxStringBuffAppendUTF32Char(CxStringBuff *sb, int32_t codePoint);
bool CxStringBuffAppendUCS2Char(CxStringBuff *sb, int32_t codePoint);
bool CxStringBuffInsertStr(CxStringBuff *sb, const char *text, size_t pos);
bool CxStringBuffChangeToUTF8(qen_cs_t *cs, CxStringBuff *sb);
bool CxStringBuffChangeFromUTF8(qen_cs_t *cs, CxStringBuff *sb);
const char *CxStringBuffPeekStr(const CxStringBuff *sb);
char *CxStringBuffTakeStr(CxStringBuff *sb);
char *CxStringBuffCopyStr(const CxStringBuff *sb);
void CxStringBuffRestart(CxStringBuff *sb);
bool CxStringBuffPack(CxStringBuff *sb);
void CxStringBuffDiscard(CxStringBuff *sb);

// Printf engine: appends the formatted text and returns the number of bytes appended; 0 when
// the format is invalid or an argument index is left without a type. Arguments may be named by
// position ("%2$s"); a precision written ".0" is invalid; h and hh do not narrow; n is refused;
// f, e and g round half up from at most 19 significant digits. Wide characters (C, S, lc, ls)
// are converted into the code set given (NULL: the default code set).
size_t CxStringBuffPrintf(qen_cs_t *cs, CxStringBuff *sb, const char *format, ...);
size_t CxStringBuffPrintfV(qen_cs_t *cs, CxStringBuff *sb, const char *format, va_list args);
// The same with the arguments taken in index order from an array of 16-byte values.
typedef union CxPrintfValue {
  int64_t i;
  const void *p;
  long double f;
} CxPrintfValue;
size_t CxStringBuffPrintfA(qen_cs_t *cs, CxStringBuff *sb, const char *format, const CxPrintfValue *values);

// Property list.
bool CxPropListPutStr(CxPropList *list, const char *key, const char *value);
bool CxPropListHasKey(const CxPropList *list, const char *key);
const char *CxPropListPeekStr(const CxPropList *list, const char *key, bool *found);
char *CxPropListCopyStr(const CxPropList *list, const char *key, bool *found);
bool CxPropListRemove(CxPropList *list, const char *key);
void CxPropListDiscard(CxPropList *list);
CxPropListIter CxPropListIterator(CxPropList *list);
bool CxPropListIterHasNext(const CxPropListIter *iter);
void CxPropListIterNext(CxPropListIter *iter);
const char *CxPropListIterPeekKey(const CxPropListIter *iter);
const char *CxPropListIterPeekVal(const CxPropListIter *iter);
char *CxPropListIterCopyKey(const CxPropListIter *iter);
char *CxPropListIterCopyVal(const CxPropListIter *iter);
bool CxPropListRead(const char *path, CxPropList *list);  // reads a properties file

// Array growth: makes room in *array for `needed` elements of elemSize bytes (*capacity counts
// them); the elements already there stay.
bool CxListEnsureCapacity(void **array, size_t *capacity, size_t needed, size_t elemSize);
void CxListDiscard(void **array, size_t *capacity, size_t *count);

// ---------------------------------------------------------------------------------------------
// Memory and string wrappers: all toolkit memory comes and goes through them. A size or count
// of 0, or one beyond INT_MAX, gives NULL without allocating.
void *PlkMemoryMalloc(size_t size);
void *PlkMemoryCalloc(size_t count, size_t size);
void *PlkMemoryRealloc(void *block, size_t size);
void PlkMemoryFree(void *block);

size_t PlkStringLen(const char *s);
char *PlkStringDup(const char *s);
char *PlkStringCpy(char *dst, const char *src);
char *PlkStringNCpy(char *dst, const char *src, size_t n);
char *PlkStringCat(char *dst, const char *src);
char *PlkStringNCat(char *dst, const char *src, size_t n);
int PlkStringCmp(const char *a, const char *b);
int PlkStringNCmp(const char *a, const char *b, size_t n);
int PlkStringICmp(const char *a, const char *b);
int PlkStringNICmp(const char *a, const char *b, size_t n);
char *PlkStringChr(const char *s, int c);
char *PlkStringRChr(const char *s, int c);
char *PlkStringStr(const char *s, const char *sub);
char *PlkStringStrpbrk(const char *s, const char *set);
long PlkStringStrspn(const char *s, const char *set);
long PlkStringStrcspn(const char *s, const char *set);
int PlkStringSprintf(char *buf, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------------------------------------
// Tokenizer, joining and wildcard match.
WvxStrTokIter WvxStrTokIterator(const char *text, const char *seps);
bool WvxStrTokIterHasNext(const WvxStrTokIter *iter);
char *WvxStrTokIterGet(const WvxStrTokIter *iter);
WvxStrTokIter WvxStrTokIterNext(WvxStrTokIter iter);
char *WvxStrACat(int count, const char *const *strings, const char *sep);
bool WvxPatternMatch(const char *pattern, const char *text);

// Traces for the toolkit's developers, on standard error.
extern int CX_INTERNAL_TRACE_INDENT;
void cxIntlTraceEnter(const char *format, ...) __attribute__((format(printf, 1, 2)));
void cxIntlTraceLeave(const char *format, ...) __attribute__((format(printf, 1, 2)));
void cxIntlTracePoint(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------------------------
// Public container calls; each takes the API lock (the wvxIntl twins in wvx_containers.h do
// not). Ownership: groups and lists own copies of strings and parameters; listener groups and
// object maps hold one reference per object; configuration maps one per node; class maps leave
// their class records alone. Get/IterGet hand out new copies (strings, parameters) or new
// references (objects, nodes) that the caller frees or releases; class records are lent.
// GetLink, GetIndex and RemLink never take the lock.
WvxListenerGroup *WvxAllocListenerGroup(void);
void WvxFreeListenerGroup(WvxListenerGroup *group);
bool WvxListenerGroupAdd(WvxListenerGroup *group, WvxObject obj);
bool WvxListenerGroupRem(WvxListenerGroup *group, WvxObject obj);
WvxIterator WvxListenerGroupGetLink(WvxListenerGroup *group, WvxObject obj);
WvxIterator WvxListenerGroupIterator(WvxListenerGroup *group);
bool WvxListenerGroupIterHasNext(WvxIterator it);
WvxIterator WvxListenerGroupIterNext(WvxIterator it);
WvxObject WvxListenerGroupIterGet(WvxIterator it);
WvxIterator WvxListenerGroupIterRem(WvxIterator it);

WvxStringGroup *WvxAllocStringGroup(void);
void WvxFreeStringGroup(WvxStringGroup *group);
bool WvxStringGroupAdd(WvxStringGroup *group, const char *s);
bool WvxStringGroupRem(WvxStringGroup *group, const char *s);
WvxIterator WvxStringGroupGetLink(WvxStringGroup *group, const char *s);
WvxIterator WvxStringGroupIterator(WvxStringGroup *group);
bool WvxStringGroupIterHasNext(WvxIterator it);
WvxIterator WvxStringGroupIterNext(WvxIterator it);
char *WvxStringGroupIterGet(WvxIterator it);
WvxIterator WvxStringGroupIterRem(WvxIterator it);

WvxStringToObjClassMap *WvxAllocStringToObjClassMap(void);
void WvxFreeStringToObjClassMap(WvxStringToObjClassMap *map);
WvxStringToObjClassMap *WvxCopyStringToObjClassMap(WvxStringToObjClassMap *map);
bool WvxStringToObjClassMapRem(WvxStringToObjClassMap *map, const char *key);
bool WvxStringToObjClassMapPut(WvxStringToObjClassMap *map, const char *key, WvxObjClass *cls);
WvxObjClass *WvxStringToObjClassMapGet(WvxStringToObjClassMap *map, const char *key);
bool WvxStringToObjClassMapHasKey(WvxStringToObjClassMap *map, const char *key);
WvxIterator WvxStringToObjClassMapIterator(WvxStringToObjClassMap *map);
bool WvxStringToObjClassMapIterHasNext(WvxIterator it);
WvxIterator WvxStringToObjClassMapIterNext(WvxIterator it);
char *WvxStringToObjClassMapIterGetKey(WvxIterator it);
WvxObjClass *WvxStringToObjClassMapIterGetVal(WvxIterator it);

WvxStringToObjMap *WvxAllocStringToObjMap(void);
void WvxFreeStringToObjMap(WvxStringToObjMap *map);
WvxStringToObjMap *WvxCopyStringToObjMap(WvxStringToObjMap *map);
bool WvxStringToObjMapRem(WvxStringToObjMap *map, const char *key);
bool WvxStringToObjMapPut(WvxStringToObjMap *map, const char *key, WvxObject obj);
WvxObject WvxStringToObjMapGet(WvxStringToObjMap *map, const char *key);
bool WvxStringToObjMapHasKey(WvxStringToObjMap *map, const char *key);
WvxIterator WvxStringToObjMapIterator(WvxStringToObjMap *map);
bool WvxStringToObjMapIterHasNext(WvxIterator it);
WvxIterator WvxStringToObjMapIterNext(WvxIterator it);
char *WvxStringToObjMapIterGetKey(WvxIterator it);
WvxObject WvxStringToObjMapIterGetVal(WvxIterator it);

WvxStringToStringMap *WvxAllocStringToStringMap(void);
void WvxFreeStringToStringMap(WvxStringToStringMap *map);
WvxStringToStringMap *WvxCopyStringToStringMap(WvxStringToStringMap *map);
bool WvxStringToStringMapRem(WvxStringToStringMap *map, const char *key);
bool WvxStringToStringMapPut(WvxStringToStringMap *map, const char *key, const char *value);
char *WvxStringToStringMapGet(WvxStringToStringMap *map, const char *key);
bool WvxStringToStringMapHasKey(WvxStringToStringMap *map, const char *key);
WvxIterator WvxStringToStringMapIterator(WvxStringToStringMap *map);
bool WvxStringToStringMapIterHasNext(WvxIterator it);
WvxIterator WvxStringToStringMapIterNext(WvxIterator it);
char *WvxStringToStringMapIterGetKey(WvxIterator it);
char *WvxStringToStringMapIterGetVal(WvxIterator it);

WvxStringToObjCfgMap *WvxAllocStringToObjCfgMap(void);
void WvxFreeStringToObjCfgMap(WvxStringToObjCfgMap *map);
WvxStringToObjCfgMap *WvxCopyStringToObjCfgMap(WvxStringToObjCfgMap *map);
bool WvxStringToObjCfgMapRem(WvxStringToObjCfgMap *map, const char *key);
bool WvxStringToObjCfgMapPut(WvxStringToObjCfgMap *map, const char *key, WvxObjCfg *cfg);
WvxObjCfg *WvxStringToObjCfgMapGet(WvxStringToObjCfgMap *map, const char *key);
bool WvxStringToObjCfgMapHasKey(WvxStringToObjCfgMap *map, const char *key);
WvxIterator WvxStringToObjCfgMapIterator(WvxStringToObjCfgMap *map);
bool WvxStringToObjCfgMapIterHasNext(WvxIterator it);
WvxIterator WvxStringToObjCfgMapIterNext(WvxIterator it);
char *WvxStringToObjCfgMapIterGetKey(WvxIterator it);
WvxObjCfg *WvxStringToObjCfgMapIterGetVal(WvxIterator it);

WvxStringList *WvxAllocStringList(void);
void WvxFreeStringList(WvxStringList *list);
WvxStringList *WvxCopyStringList(WvxStringList *list);
bool WvxStringListAppend(WvxStringList *list, const char *s);
const char *WvxStringListGetIndex(WvxStringList *list, int index);
WvxIterator WvxStringListGetLink(WvxStringList *list, const char *s);
bool WvxStringListRemLink(WvxStringList *list, WvxIterator link);
void WvxSortStringList(WvxStringList *list, WvxCompareFn compare);
WvxIterator WvxStringListIterator(WvxStringList *list);
bool WvxStringListIterHasNext(WvxIterator it);
WvxIterator WvxStringListIterNext(WvxIterator it);
char *WvxStringListIterGet(WvxIterator it);
WvxIterator WvxStringListIterRem(WvxIterator it);

WvxParmList *WvxAllocParmList(void);
void WvxFreeParmList(WvxParmList *list);
WvxParmList *WvxCopyParmList(WvxParmList *list);
bool WvxParmListAppend(WvxParmList *list, const WvxParm *parm);
WvxParm *WvxParmListGetIndex(WvxParmList *list, int index);
WvxIterator WvxParmListGetLink(WvxParmList *list, const WvxParm *parm);
bool WvxParmListRemLink(WvxParmList *list, WvxIterator link);
void WvxSortParmList(WvxParmList *list, WvxCompareFn compare);
WvxIterator WvxParmListIterator(WvxParmList *list);
bool WvxParmListIterHasNext(WvxIterator it);
WvxIterator WvxParmListIterNext(WvxIterator it);
WvxParm *WvxParmListIterGet(WvxIterator it);
WvxIterator WvxParmListIterRem(WvxIterator it);

#endif
