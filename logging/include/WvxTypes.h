// WvxTypes.h - the logging toolkit's public types.
//
// Every program that logs includes this header (through cmlog.h): it names the handles of the
// toolkit's objects, the level scale, the markers of the typed parameter list, the records that
// travel through the toolkit (events, message objects, parameters, configuration nodes, class
// records) and the plain values of the portability layer (status, file, path, string buffer,
// property list). The records are opaque outside the toolkit; the portability values are plain
// structures that callers keep on the stack.
#ifndef WVX_TYPES_H
#define WVX_TYPES_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

// ---------------------------------------------------------------------------------------------
// Levels (a signed int; a higher number is more severe; any other integer is a valid level too).
typedef int WvxLevel;
enum : int {
  WVX_LEVEL_FATAL = 7000,
  WVX_LEVEL_ERROR = 6000,
  WVX_LEVEL_WARN = 5000,
  WVX_LEVEL_INFO = 4000,
  WVX_LEVEL_DEBUG_MIN = 3000,
  WVX_LEVEL_DEBUG_MID = 2000,
  WVX_LEVEL_DEBUG_MAX = 1000,
  WVX_LEVEL_ALL = 0,
  WVX_LEVEL_OFF = 9999,
  WVX_LEVEL_NONE = -9999,  // no level: passes every level test
};

// Markers of the typed parameter list and type codes of parameter records. A level value used
// as a marker sets the event's level; WVX_PROPERTY is followed by a name and a typed pair that
// set a named event property; WVX_END (0) ends the list.
typedef uint32_t WvxParmType;
enum : int {
  WVX_END = 0,
  WVX_PROPERTY = 201,
  WVX_BOOL = 501,
  WVX_INT = 502,
  WVX_LONG = 503,
  WVX_FLOAT = 504,
  WVX_DOUBLE = 505,
  WVX_CHAR = 506,
  WVX_STRING = 507,
};

// Most items a typed parameter list may hold before the toolkit stops reading it.
enum { WVX_MAX_PARM_ITEMS = 63 };

// ---------------------------------------------------------------------------------------------
// Objects, classes and the records that travel between them.

// Type codes of classes and objects.
enum : uint32_t {
  WVX_TYPE_LOGGER = 101,
  WVX_TYPE_FILTER = 102,
  WVX_TYPE_HANDLER = 103,
  WVX_TYPE_FORMATTER = 104,
};

typedef struct wvxObjectImpl wvxObjectImpl;
typedef wvxObjectImpl *WvxObject;  // any named object of the toolkit
typedef wvxObjectImpl *WvxLogger;  // an object of logger type
typedef wvxObjectImpl *WvxHandler; // an object of handler type

// The level gate, the first word of every object record: the lowest event level the object lets
// through. The object model sets it whenever the object's enabled flag or level changes, so that
// the level test (WvxIsLoggable) is one load and compare, inlined at the call site. A disabled
// object's gate is closed (not even events at no level pass); an enabled object at no level, or
// one that has no level, lets every event through.
typedef struct WvxLevelGate {
  int64_t lowest;
} WvxLevelGate;
constexpr int64_t WVX_GATE_CLOSED = INT64_MAX;
constexpr int64_t WVX_GATE_OPEN = INT64_MIN;

typedef struct WvxObjClass WvxObjClass;  // class record
typedef struct WvxObjCfg WvxObjCfg;      // configuration node
typedef struct WvxEvent WvxEvent;        // one logging call on its way through the objects
typedef struct WvxI18Msg WvxI18Msg;      // message object: catalogue, set, key, text, parameters
typedef struct WvxParm WvxParm;          // one typed value

// Operations of a class; which of them a class has depends on its type.
typedef void (*WvxFLog)(WvxObject obj, WvxEvent *event);
typedef void (*WvxFProcess)(WvxObject obj, WvxEvent *event);
typedef unsigned char (*WvxFIsLoggable)(WvxObject filter, WvxEvent *event);
typedef void (*WvxFOpen)(WvxObject handler);
typedef void (*WvxFClose)(WvxObject handler);
typedef char *(*WvxFFormat)(WvxObject formatter, WvxEvent *event);
typedef char *(*WvxFGetHeader)(WvxObject formatter);
typedef char *(*WvxFGetTrailer)(WvxObject formatter);
typedef char *(*WvxFBindMsg)(WvxI18Msg *msg);
typedef void *(*WvxFAllocVars)(void);
typedef void (*WvxFFreeVars)(void *vars);
typedef void (*WvxFCfgChange)(WvxObject obj, const char *key);

// ---------------------------------------------------------------------------------------------
// Containers. Each is an ordered, doubly linked chain; an iterator is the current link, so that
// it can remove its own element. The members differ in element type and ownership (cm_utils.h).
typedef struct wvxLink wvxLink;
typedef wvxLink *WvxIterator;

typedef struct WvxListenerGroup WvxListenerGroup;
typedef struct WvxStringGroup WvxStringGroup;
typedef struct WvxStringToObjClassMap WvxStringToObjClassMap;
typedef struct WvxStringToObjMap WvxStringToObjMap;
typedef struct WvxStringToStringMap WvxStringToStringMap;
typedef struct WvxStringToObjCfgMap WvxStringToObjCfgMap;
typedef struct WvxStringList WvxStringList;
typedef struct WvxParmList WvxParmList;

// Comparison function of the list sorts, over element pointers as for qsort.
typedef int (*WvxCompareFn)(const void *a, const void *b);

// String tokenizer position: no copy of the text is made.
typedef struct WvxStrTokIter {
  const char *pos;
  const char *seps;
} WvxStrTokIter;

// ---------------------------------------------------------------------------------------------
// Portability layer values.

// Outcome of a portability call, returned by value: the low byte is '-' for success and 'p'
// for failure; the high 32 bits hold the error number of a failure.
typedef uint64_t CxStatus;
enum : unsigned char { CX_STATUS_SUCCESS = '-', CX_STATUS_FAILURE = 'p' };

// An open file: a descriptor, -1 when closed.
typedef struct CxFile {
  int fd;
} CxFile;

// Longest path the file and path calls accept, its terminating NUL included.
enum { CX_MAX_PATH = 256 };

// A path record: separators stored as '/', the length (-1 while invalid) and the index of the
// last separator (-1 when there is none).
typedef struct CxFilePath {
  char buf[CX_MAX_PATH];
  int len;
  int lastSep;
} CxFilePath;

// What CxFileNameGetInfo reports of a file.
typedef struct CxFileInfo {
  int64_t size;
  time_t changeTime;
  time_t modifyTime;
  time_t accessTime;
} CxFileInfo;

// How a child process ended (CxProcessWaitFor).
typedef struct CxProcessStatus {
  int ended;     // 1 once the child has ended
  int exitCode;  // its exit code when it exited
  int signaled;  // 1 when a signal ended it
  int signalNo;  // that signal
} CxProcessStatus;

typedef pthread_mutex_t *CxMutex;  // heap-allocated non-recursive mutex, NULL when none
typedef int CxSem;                 // System V semaphore set id, -1 after closing
typedef pthread_t CxThread;

// Growing text buffer; the text is NUL-terminated after every append. Sizes are size_t and a
// request beyond INT_MAX bytes is refused.
typedef struct CxStringBuff {
  size_t len;  // bytes without the NUL
  size_t cap;  // bytes of storage
  char *str;   // owned, NULL until the first append
} CxStringBuff;
#define CX_STRINGBUFF_INIT {0, 0, NULL}

// Flat list of (key, value) pairs of owned strings; no two pairs have equal keys.
typedef struct CxPropPair {
  char *key;
  char *val;
} CxPropPair;
typedef struct CxPropList {
  int count;
  int capacity;  // in pairs
  CxPropPair *pairs;
} CxPropList;
#define CX_PROPLIST_INIT {0, 0, NULL}

// Position in a property list; an iterator past the end has no list.
typedef struct CxPropListIter {
  CxPropList *list;
  int index;
} CxPropListIter;

#endif
