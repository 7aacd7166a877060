// dornfs_harness.h - what the dornfs tests share: identities to act as, requests of the control
// call, and dornfs mounts of their own.
//
// The tests run inside the sandbox (platform/sandbox/run), whose collection mount /vemk_collections/c1
// is a dornfs mount; mounts of their own go with the sandbox's mount namespace.
#ifndef DORNFS_HARNESS_H
#define DORNFS_HARNESS_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "dorn.h"

namespace dornfs_test {

extern const char kCollection[];  // the sandbox's dornfs collection mount

struct Identity {
  const char *name;
  uid_t uid;
  gid_t gid;
};
extern const Identity kRoot;
extern const Identity kOwner;  // owns the files the tests make
extern const Identity kOther;  // neither owner nor root

// Runs `action` in a child process under `who` and returns what it returned: 0 for success or an
// errno value (255 when the child died).
int as(const Identity &who, const std::function<int()> &action);

// errno of a -1 result, else 0: turns a system call's result into an action's result.
int err(long rc);

// A fresh directory under the collection mount, open to everyone, removed by nobody (the sandbox
// throws the whole backing tree away).
std::string fresh_dir(const std::string &name);

// Creates `path` with `content` and `mode` as `who`; 0 or errno.
int make_file(const Identity &who, const std::string &path, const std::string &content, mode_t mode = 0644);

// A control-call request and its record fields.
struct Request {
  dornFcntlHeader_t header;
  union {
    dornSetImmutable_t set_immutable;
    dornGetImmutable_t get_immutable;
    dornSetExpTime_t set_exptime;
    dornGetExpTime_t get_exptime;
    dornGetAppendOnly_t get_appendonly;
  };
};
Request request(int type);
Request set_immutable_request(int immutable, int indefinite);
Request set_exptime_request(int64_t when);

// Sends `r` for the file at `path` (opened read-only) in this process; 0 or errno.
int call(const std::string &path, Request *r);

// The same under `who`; the answered request is copied back into r.
int send(const Identity &who, const std::string &path, Request *r);

// The file's four values through the control call, as root.
struct State {
  int immutable, indefinite, appendonly;
  int64_t expiration;
  bool operator==(const State &) const = default;
};
State state_of(const std::string &path);

// A dornfs of the test's own over `backing`, mounted at `mount` for the object's lifetime.
class PrivateMount {
 public:
  PrivateMount(const std::string &backing, const std::string &mount);
  ~PrivateMount();
  PrivateMount(const PrivateMount &) = delete;
  PrivateMount &operator=(const PrivateMount &) = delete;
  bool mounted() const { return pid_ > 0; }

 private:
  std::string mount_;
  pid_t pid_ = -1;
};

bool is_dornfs_mount(const std::string &path);

}  // namespace dornfs_test

#endif
