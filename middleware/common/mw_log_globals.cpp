// The program-wide logging handles and names, one definition for every program that logs.
#include "cmlog.h"

WvxLogger msgLogger = nullptr;
WvxLogger trcLogger = nullptr;
WvxHandler msgHandler = nullptr;
WvxHandler trcHandler = nullptr;
char *logComponentName = nullptr;
char *logProcessName = nullptr;
char *msgCatalog = nullptr;
const char *msgLevelStr = nullptr;
const char *trcLevelStr = nullptr;
