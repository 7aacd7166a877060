// Stand-in for a component's control script, installed as component_ctl and under other names
// (indexer_ctl, ...): the component is the program's base name without "_ctl". Answers one verb for one
// collection, as the process manager asks:
//
//   NAME_ctl -VERB --mountpoint=M
//
//   -start            starts the component unless it runs: a small process of this node that appends
//                     "NODE start TIME" to M/utility/NAME.runs and, when it is stopped, "NODE stop TIME"
//   -stop             ends it (waits until it has gone)
//   -getrunningstate  exit 1 while it lives on this node, else 0
//   -gethealthystate  exit 1 while it lives, unless /tmp/vemk_state/NAME.unhealthy exists or the count in
//                     /tmp/vemk_state/NAME.healthy has run out (each healthy answer uses one); else 0
//   -getenabledstate  exit 1 unless M/utility/config/NAME.disabled exists (for every node), else 0
//   -update           only journals
//
// NODE is the node id, TIME seconds since the epoch with milliseconds. /tmp/vemk_state is the node's own
// state directory; the component's pid is kept there in run/M/NAME.pid. Every call journals.
//
// The process manager asks its questions on every pass, so the control script is one small static
// program. The component itself is a shell in a session of its own; it inherits every descriptor the
// caller passed on (the process manager hands its right to run to the component that way).
#include "journal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

extern char **environ;

namespace {

const char kState[] = "/tmp/vemk_state";
const char kNodeTool[] = "/opt/osprel/vemk/bin/emit_member_tag";

constexpr int kNo = 0;
constexpr int kYes = 1;
constexpr int kUsage = 2;

// How long -start waits for the component's pid file and -stop for its end: 100 looks 50 ms apart.
constexpr int kTries = 100;
constexpr long kTryNanoseconds = 50L * 1000 * 1000;

// The component: it leaves the caller's output at once (the process manager reads it to its end) and
// writes its pid file once its start line is written.
const char kComponent[] = R"sh(
      now() { date +%s.%3N; }
      trap 'kill $nap 2>/dev/null; echo "$VEMK_NODE stop $(now)" >>"$VEMK_RUNS"; exit 0' TERM
      echo "$VEMK_NODE start $(now)" >>"$VEMK_RUNS"
      echo $$ >"$VEMK_PIDFILE"
      while :; do sleep 1 & nap=$!; wait $nap; done)sh";

struct Component {
  std::string name;
  std::string mount;
  std::string pidfile;
};

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool regular_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole file, or empty when it cannot be read.
std::string contents(const std::string &path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

std::string without_trailing_newlines(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void nap() {
  struct timespec t = {0, kTryNanoseconds};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// The component's pid when it lives on this node, else empty. A pid left by a killed node may have been
// reused: the process must carry the component's pid file name in its environment.
std::string living_pid(const Component &c) {
  if (!regular_file(c.pidfile)) return "";
  std::string pid = without_trailing_newlines(contents(c.pidfile));
  if (pid.empty()) return "";
  std::string environment = contents("/proc/" + pid + "/environ");
  const std::string wanted = "VEMK_PIDFILE=" + c.pidfile;
  for (size_t begin = 0; begin < environment.size();) {
    size_t end = environment.find('\0', begin);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(begin, end - begin, wanted) == 0) return pid;
    begin = end + 1;
  }
  return "";
}

// The pid as a process id, or 0 when it is not a plain positive number.
pid_t as_pid(const std::string &pid) {
  if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(atoi(pid.c_str()));
}

// The node id: $VEMK_NODE_ID, else what the node-identity tool prints (without trailing newlines).
std::string node_id() {
  const char *id = getenv("VEMK_NODE_ID");
  if (id != nullptr && *id != '\0') return id;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    execl(kNodeTool, kNodeTool, static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; pid > 0 && (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  while (pid > 0 && waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return without_trailing_newlines(out);
}

// mkdir -p of the directory that holds path.
void make_parents(const std::string &path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0777);
}

int start(const Component &c) {
  if (!living_pid(c).empty()) return kNo;
  std::string node = node_id();
  make_parents(c.pidfile);
  unlink(c.pidfile.c_str());
  std::string runs = "VEMK_RUNS=" + c.mount + "/utility/" + c.name + ".runs";
  std::string node_var = "VEMK_NODE=" + node;
  std::string pidfile_var = "VEMK_PIDFILE=" + c.pidfile;
  pid_t pid = fork();
  if (pid == 0) {
    // As a shell's background job: interrupts from a terminal are ignored.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    if (in > STDERR_FILENO) close(in);
    if (out > STDERR_FILENO) close(out);
    putenv(runs.data());
    putenv(node_var.data());
    putenv(pidfile_var.data());
    execlp("sh", "sh", "-c", kComponent, static_cast<char *>(nullptr));
    _exit(127);
  }
  for (int tries = 0; tries < kTries; ++tries) {
    struct stat st;
    if (stat(c.pidfile.c_str(), &st) == 0 && st.st_size > 0) break;
    nap();
  }
  return kNo;
}

int stop(const Component &c) {
  if (pid_t pid = as_pid(living_pid(c)); pid > 0) {
    kill(pid, SIGTERM);
    for (int tries = 0; tries < kTries && kill(pid, 0) == 0; ++tries) nap();
  }
  unlink(c.pidfile.c_str());
  return kNo;
}

// The count of healthy answers left, as a number of the shell's: blanks around it, an optional '+'.
bool healthy_count(const std::string &line, int64_t *count) {
  size_t begin = line.find_first_not_of(" \t");
  size_t end = line.find_last_not_of(" \t");
  if (begin == std::string::npos) return false;
  std::string digits = line.substr(begin, end - begin + 1);
  if (digits[0] == '+') digits.erase(0, 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  unsigned long long value = strtoull(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || value > INT64_MAX) return false;
  *count = static_cast<int64_t>(value);
  return true;
}

int healthy(const Component &c) {
  if (living_pid(c).empty()) return kNo;
  if (exists(std::string(kState) + "/" + c.name + ".unhealthy")) return kNo;
  std::string file = std::string(kState) + "/" + c.name + ".healthy";
  if (regular_file(file)) {
    std::string text = contents(file);
    int64_t left = 0;
    if (!healthy_count(text.substr(0, text.find('\n')), &left) || left <= 0) return kNo;
    FILE *out = fopen(file.c_str(), "we");
    if (out != nullptr) {
      fprintf(out, "%lld\n", static_cast<long long>(left - 1));
      fclose(out);
    }
  }
  return kYes;
}

int usage(const char *tool) {
  fprintf(stderr,
          "usage: %s -start|-stop|-getrunningstate|-gethealthystate|-getenabledstate|-update --mountpoint=M\n",
          tool);
  return kUsage;
}

}  // namespace

int main(int argc, char **argv) {
  const char *tool = tool_name(argv[0]);
  journal_run(tool, argc, argv);
  const char kMountOption[] = "--mountpoint=/";
  if (argc != 3 || strncmp(argv[2], kMountOption, sizeof kMountOption - 1) != 0) return usage(tool);
  Component c;
  c.name = tool;
  if (c.name.size() >= 4 && c.name.compare(c.name.size() - 4, 4, "_ctl") == 0) c.name.resize(c.name.size() - 4);
  c.mount = argv[2] + sizeof kMountOption - 2;
  c.pidfile = std::string(kState) + "/run" + c.mount + "/" + c.name + ".pid";

  const std::string verb = argv[1];
  if (verb == "-start") return start(c);
  if (verb == "-stop") return stop(c);
  if (verb == "-getrunningstate") return living_pid(c).empty() ? kNo : kYes;
  if (verb == "-gethealthystate") return healthy(c);
  if (verb == "-getenabledstate") return exists(c.mount + "/utility/config/" + c.name + ".disabled") ? kNo : kYes;
  if (verb == "-update") return kNo;
  return usage(tool);
}
