// wvx_config.h - configuration nodes, the configuration registry and the properties-file reader.
//
// The properties file sets one property of one named object per line; its lines become nodes of
// the registry, named by dotted names. A node inherits the properties of the registered node of
// its longest dotted prefix, whatever the order of the lines. The registry exists between the
// toolkit's opening and closing; all of it runs under the API lock.
#ifndef WVX_CONFIG_H
#define WVX_CONFIG_H

#include "cmlog.h"

struct WvxObjCfg {
  int refs;
  char *name;                    // dotted name
  char *parent;                  // parent's name once determined, else NULL
  WvxStringGroup *children;      // names of the nodes whose parent this is, or NULL
  WvxStringToStringMap *props;   // in the order first set, or NULL
  bool fromFile;
};

extern bool WVX_TK_LOG_MGR_INITIALIZED;
extern WvxStringToObjCfgMap *WVX_TK_CFG_DATA;  // name to node, one reference each
extern WvxStringGroup *WVX_TK_CFG_NAMES;       // registered names in order of registration

// Reads a properties file into the registry (list NULL) or into a flat property list.
bool wvxDoReadProps(const char *path, CxPropList *list);

void wvxInitLogMgr(void);
void wvxCloseLogMgr(void);
WvxObjCfg *wvxIntlLogMgrGetCfg(const char *name);
bool wvxIntlLogMgrHasCfg(const char *name);
void wvxIntlLogMgrAddCfg(WvxObjCfg *cfg);
bool wvxLogMgrAddCfgFromFile(const char *objName, const char *key, const char *value);
bool wvxIntlLogMgrApplyCfg(WvxObject obj, const char *name);
char *wvxLogMgrGetParentConfigName(WvxObjCfg *cfg);
char *wvxIntlGetInheritedObjCfgProp(WvxObjCfg *cfg, const char *key, bool *found);
void wvxIntlLogMgrRemCfg(WvxObjCfg *cfg);
void wvxIntlLogMgrUpdateCfg(WvxObjCfg *cfg);

// Node operations without lock.
WvxObjCfg *wvxIntlAllocObjCfg(const char *name);
WvxObjCfg *wvxIntlAcquireObjCfg(WvxObjCfg *cfg);
void wvxIntlReleaseObjCfg(WvxObjCfg *cfg);

#endif
