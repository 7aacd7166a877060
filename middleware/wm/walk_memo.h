// Remembered walks. Reading the singleton definitions and the workload status costs one XML-tool process
// per value (dozens per call), and the balancer and every waiting warden's load calculator make those calls
// again and again while the cluster does not change. A walk's result is a function of the bytes it walks,
// so a node remembers the last successful result of each kind of walk under a digest of those bytes and
// of everything else the result depends on; a call whose document is byte for byte the one remembered
// takes the result instead of starting the tools again. The document itself is still read anew by every
// call, so a change is seen at once; failures are never remembered, so every failure is met and reported
// as before.
//
// The memo lives on the node, in a directory below MW_NODE_LOCK_DIR that only this process's user may
// write, one 0600 file per kind of walk; another user can neither plant nor read a result. A file is one
// record with a check value over all of it: a write cut short by the writer's death, or two writers
// overlapping, read as no record at all. Anything that cannot be used, or a caller whose user may not
// keep the directory, simply walks. Safe from any number of processes and threads at once; no state in
// memory.
#ifndef WALK_MEMO_H
#define WALK_MEMO_H

#include "mw_md5.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A digest of everything a walk's result depends on.
class WalkKey {
public:
    WalkKey();
    void add(const void *data, size_t size);
    void add_text(const char *text) { add(text, strlen_with_nul(text)); }
    // Adds the whole content of a file; false when it cannot be read.
    bool add_file(const char *path);
    // The digest; adds nothing afterwards.
    std::string digest();

private:
    static size_t strlen_with_nul(const char *text);
    KESTO_MD5_CTX ctx_;
};

// The result remembered for key in the node's memo `kind`: true with *payload when there is one.
bool walk_memo_recall(const char *kind, const std::string &key, std::string *payload);

// Remembers payload as the result for key, replacing what memo `kind` held. Best effort: a memo that cannot
// be written is only a lost saving.
void walk_memo_keep(const char *kind, const std::string &key, const std::string &payload);

#endif
