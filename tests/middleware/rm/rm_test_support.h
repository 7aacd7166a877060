// Shared fixtures of the retention tests, which run inside the sandbox on the dornfs collection mounts
// /vemk_collections/c1 (and c2, c3 where a test asks for them).
#pragma once

#include "mw_log_capture.h"

#include <sys/types.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

namespace rmtest {

extern const char kMount[]; // "/vemk_collections/c1"

// Creates the collection's surrogate lock directory and a fresh directory for one test below mount;
// returns the directory.
std::string test_dir(const std::string &name, const std::string &mount = kMount);

// Creates the document dir/name with mode and content; returns its path.
std::string make_doc(const std::string &dir, const std::string &name, mode_t mode = 0644,
                     const std::string &content = "content");

// The value of attribute name of path as getfattr -e hex prints it ("0x..."), or "" when absent.
std::string xattr_hex(const std::string &path, const std::string &name);

// The file system's state of path.
struct DornState {
    int immutable = -1;
    int indefinite = -1;
    time_t expiration = -1;
};
DornState dorn_state(const std::string &path);

// The event types recorded so far for path in mount's raw log of this node, in order.
std::vector<std::string> events_of(const std::string &path, const std::string &mount = kMount);

// Runs fn in a child process under uid (its group too, no supplementary groups); its result, or -1 when the
// child failed.
int as_user(uid_t uid, const std::function<int()> &fn);

// Runs the helper program rm_op with args and the extra environment (NAME=VALUE); returns its exit status
// (128 + signal when killed).
int run_op(const std::vector<std::string> &args, const std::vector<std::string> &env = {});

using mwtest::message_ids;

// The messages the test process logs from its creation on (the message log is opened at the first one).
class Messages : public mwtest::LogCapture {
public:
    Messages();
};

} // namespace rmtest
