// wvx_msg.h - the toolkit's own messages: the wvxmsg table, binding and reporting.
//
// The toolkit never returns its errors to the programs: it reports them as numbered messages
// through its error logger "sarvik.errorLogger" while it is open, and prints the three messages
// of its opening (50, 51, 52) on standard error. Binding turns a message object into its final
// UTF-8 text. Everything here runs under the API lock.
#ifndef WVX_MSG_H
#define WVX_MSG_H

#include <stdio.h>

#include "cmlog.h"

// Catalogue name and default texts of the toolkit's own messages, indexed by catalogue key
// (set 1). Index 0 names the catalogue; the number inside an id is not always its index.
enum { WVXMSG_COUNT = 132 };
extern const char *const wvxmsg[WVXMSG_COUNT];
extern const char WVXMSG_CATALOGUE[];  // "wvxmsg"

// Indexes of the messages the toolkit issues or prints.
enum : int {
  WVX_MSG_PLATFORM_ERROR = 0,   // platform errors carry the system's text at index 0
  WVX_MSG_NO_LISTENERS = 1,
  WVX_MSG_OUT_OF_MEMORY = 20,
  WVX_MSG_VALUE_REQUIRED = 30,
  WVX_MSG_VALUE_TOO_LONG = 31,
  WVX_MSG_BAD_FILE_PATH = 32,
  WVX_MSG_NO_HOSTNAME = 35,
  WVX_MSG_NO_CODESET = 36,
  WVX_MSG_INIT_FAILED = 50,
  WVX_MSG_PROPS_UNREADABLE = 51,
  WVX_MSG_PROPS_BAD_ESCAPE = 52,
  WVX_MSG_OBJECT_CORRUPT = 60,
  WVX_MSG_OBJECT_WRONG_CLASS = 61,
  WVX_MSG_CLASS_UNDEFINED = 62,
  WVX_MSG_CLASS_MISSING = 63,
  WVX_MSG_PARMS_NOT_ENDED = 70,
  WVX_MSG_PARMS_NO_MARKER = 71,
  WVX_MSG_ROLLOVER_READ = 72,
  WVX_MSG_ROLLOVER_WRITE = 73,
  WVX_MSG_BAD_PERMISSION_MASK = 74,
  WVX_MSG_FILTER_MODE = 76,
  WVX_MSG_SEND_FAILED = 90,
  WVX_MSG_IPC_OPEN_FAILED = 91,
  WVX_MSG_DISCARDED = 95,
  WVX_MSG_DESC_BASICLOGGER = 100,
  WVX_MSG_DESC_PDLOGGER = 101,
  WVX_MSG_DESC_LEVELFILTER = 110,
  WVX_MSG_DESC_CONSOLEHANDLER = 120,
  WVX_MSG_DESC_FILEHANDLER = 121,
  WVX_MSG_DESC_BASICFORMATTER = 130,
  WVX_MSG_DESC_XMLFORMATTER = 131,
};

// Binding without lock: a new UTF-8 text, NULL for NULL.
char *wvxIntlBindI18Msg(WvxI18Msg *msg);

// The error logger while the toolkit is open, else NULL.
WvxObject wvxToolkitLogger(void);

// Reports one of the toolkit's own messages (catalogue "wvxmsg", set 1, key = index) through
// the error logger at the given level; the typed list (WvxTypes.h markers) ends with 0. Dropped
// while the toolkit is not open or when the error logger's level test fails.
void wvxIntlLogVA(int level, int index, const char *text, ...);

// Binds message `index` of the table with one string parameter (or none for NULL) and prints
// it on standard error in the default code set, followed by a newline: messages 50, 51 and 52,
// which occur while no error logger exists.
void wvxPrintToolkitMsg(int index, const char *parm);

// The UTF-8 handle, open between the toolkit's opening and closing.
extern qen_cs_t *WVX_CS_UTF8;
// At opening: starts the code-set library and opens "UTF8"; at closing: frees the toolkit's
// handles and ends the library.
void wvxI18InitQen(void);
void wvxI18UninitQen(void);

// The EBCDIC 1047 and 37 helpers: the toolkit's handle of each code set (NULL, as nothing opens
// them) and new copies of a text converted into or out of that code set through a string buffer.
qen_cs_t *wvxI18GetCs1047(void);
qen_cs_t *wvxI18GetCs37(void);
char *wvxI18StrUTF8To1047(const char *text);
char *wvxI18StrUTF8To37(const char *text);
char *wvxI18Str1047ToUTF8(const char *text);
char *wvxI18Str37ToUTF8(const char *text);
// Frees whatever EBCDIC handles are set; part of closing the toolkit.
void wvxI18FreeEbcdicHandles(void);

// Writes a UTF-8 text to the stream converted to the default code set (at most 4095 bytes).
void wvxI18PrintUTF8AsLocal(FILE *stream, const char *text);

#endif
