// libFuzzer target of the properties-file reader: each input is a properties file, read into the
// configuration registry and into a flat property list. The file is a memory file reached through
// /proc, so runs leave nothing behind; standard error (message 52 for bad escapes) is silenced
// while reading.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "wvx_config.h"
#include "wvx_containers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int fd = memfd_create("properties", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  static const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  int savedErr = dup(2);
  dup2(devNull, 2);
  wvxInitLogMgr();
  wvxDoReadProps(path.c_str(), nullptr);
  for (WvxIterator n = wvxIntlStringGroupIterator(WVX_TK_CFG_NAMES); n != nullptr; n = n->next) {
    WvxObjCfg *cfg = wvxIntlLogMgrGetCfg(static_cast<const char *>(n->elem));
    bool found = false;
    PlkMemoryFree(wvxIntlGetInheritedObjCfgProp(cfg, "className", &found));
    wvxIntlReleaseObjCfg(cfg);
  }
  wvxCloseLogMgr();
  CxPropList list = CX_PROPLIST_INIT;
  CxPropListRead(path.c_str(), &list);
  CxPropListDiscard(&list);
  dup2(savedErr, 2);
  close(savedErr);
  return 0;
}
