// The sandbox leaves nothing on the host: a command that leaves a process, System V IPC objects and files
// behind and then fails, is killed, or has its runner terminated or killed, is followed by a host whose
// mounts, processes and IPC objects are as before and whose run directory is gone (except after the
// runner was killed outright); the runner's exit status is the command's.
// With several nodes, an fcntl lock that a process of one node holds on the utility tree or a collection is
// held for the other nodes and goes when the node is killed; each node has its identity, /tmp, /run and journal.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Command lines of every process on the host, by pid.
std::vector<std::pair<int, std::string>> processes() {
  std::vector<std::pair<int, std::string>> result;
  DIR *dir = opendir("/proc");
  if (dir == nullptr) return result;
  while (dirent *entry = readdir(dir)) {
    int pid = atoi(entry->d_name);
    if (pid <= 0) continue;
    std::string cmdline = read_file("/proc/" + std::string(entry->d_name) + "/cmdline");
    for (char &c : cmdline)
      if (c == '\0') c = ' ';
    result.emplace_back(pid, cmdline);
  }
  closedir(dir);
  return result;
}

bool process_running(const std::string &needle) {
  for (const auto &[pid, cmdline] : processes())
    if (cmdline.find(needle) != std::string::npos) return true;
  return false;
}

key_t ipc_key(const std::string &marker) { return static_cast<key_t>(0x56000000 | (std::stoi(marker) & 0xffffff)); }

// Inside the sandbox: leave a process, a shared memory segment, a semaphore set and files behind, then end
// as MODE says.
int leave_behind(const std::string &mode, const std::string &marker) {
  key_t key = ipc_key(marker);
  if (shmget(key, 4096, IPC_CREAT | 0600) < 0 || semget(key, 1, IPC_CREAT | 0600) < 0) return 90;
  std::ofstream("/vemk_collections/c1/document") << "left behind\n";
  std::ofstream("/tmp/left-behind") << "left behind\n";
  pid_t daemon = fork();
  if (daemon == 0) {
    setsid();
    std::string name = "vemk-leftover-" + marker;
    execl("/bin/sleep", name.c_str(), "600", static_cast<char *>(nullptr));
    _exit(127);
  }
  if (mode == "fail") return 3;
  if (mode == "kill") raise(SIGKILL);
  pause();
  return 91;
}

// Inside a node: takes the whole-file fcntl write lock of PATH without waiting. "try" exits 0 when it
// got the lock and 1 when another process holds it; "hold" keeps the lock, writes PATH.held and waits.
int lock_helper(const std::string &path, const std::string &mode) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 90;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &lock) != 0) return errno == EACCES || errno == EAGAIN ? 1 : 91;
  if (mode == "try") return 0;
  std::ofstream(path + ".held") << getpid() << "\n";
  pause();
  return 92;
}

struct Case {
  const char *mode;
  int runner_signal;    // sent to the runner once the command has left its process behind; 0: none
  int expected_status;  // the runner's exit status, or 128 + the signal that ended it
};

// Processes of a namespace that is being torn down may take a moment to go (on a loaded machine, seconds).
bool gone_soon(const std::string &needle) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (process_running(needle)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Sandbox, LeavesNothingBehind) {
  const char *source = getenv("VEMK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string runner = std::string(source) + "/platform/sandbox/run";
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);

  const Case cases[] = {
      {"fail", 0, 3},
      {"kill", 0, 128 + SIGKILL},
      {"hang", SIGTERM, 128 + SIGTERM},
      {"hang", SIGKILL, 128 + SIGKILL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.runner_signal));
    std::string marker = std::to_string(getpid() * 4 + (&c - cases));
    char tmpl[] = "/var/tmp/vemk-sandbox-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string run_tmp = tmpl;
    const std::string mounts_before = read_file("/proc/mounts");

    std::vector<std::string> args = {runner, "--", self, "--leave-behind", c.mode, marker};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = {"VEMK_SANDBOX_TMP=" + run_tmp};
    for (char **e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    std::vector<char *> envp;
    for (auto &e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t runner_pid = 0;
    ASSERT_EQ(posix_spawn(&runner_pid, runner.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    if (c.runner_signal != 0) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!process_running("vemk-leftover-" + marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Without the leftover the case would only show that a runner can be killed.
      EXPECT_TRUE(process_running("vemk-leftover-" + marker)) << "the command never left its process";
      kill(runner_pid, c.runner_signal);
    }
    int status = 0;
    ASSERT_EQ(waitpid(runner_pid, &status, 0), runner_pid);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), c.expected_status);

    EXPECT_EQ(read_file("/proc/mounts"), mounts_before);
    EXPECT_TRUE(gone_soon("vemk-leftover-" + marker));
    EXPECT_TRUE(gone_soon(std::string("--leave-behind ") + c.mode + " " + marker));
    key_t key = ipc_key(marker);
    EXPECT_LT(shmget(key, 0, 0), 0);
    EXPECT_LT(semget(key, 0, 0), 0);
    // A runner that is killed outright cannot remove its run directory; everything else goes.
    if (c.runner_signal == SIGKILL)
      std::filesystem::remove_all(run_tmp);
    else
      EXPECT_EQ(rmdir(run_tmp.c_str()), 0) << "the run directory was left in " << run_tmp;
  }
}

// What a command prints, and its exit status.
std::pair<std::string, int> run_command(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int status = pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A checkout and its build tree under /tmp, which the sandbox hides: the runner still reads its own files
// and installs the build, the command sees both trees at their paths, and the rest of /tmp stays hidden.
TEST(Sandbox, RunsFromTreesUnderTmp) {
  namespace fs = std::filesystem;
  const char *source = getenv("VEMK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  char tmpl[] = "/tmp/vemk-clone.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path top = tmpl, clone = top / "src", build = top / "build";
  fs::create_directories(clone / "platform");
  fs::copy(fs::path(source) / "platform/sandbox", clone / "platform/sandbox", fs::copy_options::recursive);
  fs::copy(fs::path(source) / "config", clone / "config", fs::copy_options::recursive);
  std::ofstream(top / "outside") << "hidden\n";
  // The smallest build tree the runner accepts: one installed program.
  fs::create_directories(clone / "tiny");
  std::ofstream(clone / "tiny/CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.25)\nproject(tiny NONE)\n"
         "install(PROGRAMS hello DESTINATION /opt/osprel/vemk/bin)\n";
  std::ofstream(clone / "tiny/hello") << "#!/bin/sh\necho hello from the build\n";
  fs::permissions(clone / "tiny/hello", fs::perms::owner_all, fs::perm_options::add);
  ASSERT_EQ(run_command("cmake -S " + (clone / "tiny").string() + " -B " + build.string() + " >/dev/null 2>&1").second,
            0);
  fs::create_directories(top / "runs");

  const std::string inside =
      "/opt/osprel/vemk/bin/hello && test -f /vemk_utility/config/mw_log.properties && "
      "test -f " + (build / "CMakeCache.txt").string() + " && test -x " + (clone / "platform/sandbox/run").string() +
      " && if test -e " + (top / "outside").string() + "; then echo visible; fi";
  auto [out, status] = run_command("VEMK_SANDBOX_TMP=" + (top / "runs").string() + " " +
                                   (clone / "platform/sandbox/run").string() + " --build " + build.string() +
                                   " -- sh -c '" + inside + "' 2>&1");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "hello from the build\n");
  EXPECT_TRUE(fs::is_empty(top / "runs"));
  fs::remove_all(top);
}

// The command of the multi-node run: every check prints what failed and ends the command with 1.
const char kNodesScript[] = R"SH(
fail() { echo "FAILED: $*"; exit 1; }
self=$1 marker=$2
bin=/opt/osprel/vemk/bin
# Looks of 10 ms for a started lock holder to hold its lock: a minute, generous on a loaded machine.
tries=6000
[ "$(on_node n2 $bin/emit_member_tag) $(on_node n2 $bin/emit_member_addr) $(on_node n2 $bin/emit_member_fqdn)" = \
  "n2 127.0.0.2 n2.cluster.test" ] || fail "identity of n2"
[ -z "${VEMK_NODE_ID-}" ] || fail "the command outside the nodes has a node id"
on_node n1 touch /tmp/mine /opt/log/mine /dev/shm/mine /run/mine || fail "touch on n1"
on_node n2 sh -c '! ls /tmp/mine /opt/log/mine /dev/shm/mine /run/mine' 2>/dev/null ||
  fail "n1's private files seen on n2"
! ls /run/mine 2>/dev/null || fail "n1's /run seen outside the nodes"
# A node-local lock (the daemons' instance locks in /run/vemk) excludes only the processes of its node.
on_node n1 sh -c '"$0" --lock /run/node.lock hold </dev/null >/dev/null 2>&1 &' "$self"
on_node n1 sh -c 'i=0; until [ -e /run/node.lock.held ]; do i=$((i+1)); [ $i -lt "$0" ] || exit 1; sleep 0.01; done' \
  "$tries" ||
  fail "no holder of n1's /run/node.lock"
on_node n1 "$self" --lock /run/node.lock try; [ $? = 1 ] || fail "n1's /run/node.lock free on n1 while it is held"
on_node n2 "$self" --lock /run/node.lock try || fail "n1's /run/node.lock held for n2"
on_node n1 sh -c 'echo one >>"$VEMK_JOURNAL"'
[ "$(cat "$VEMK_JOURNAL.n1")" = one ] || fail "journal of n1"
on_node n2 sh -c 'exit 7'; [ $? = 7 ] || fail "status of on_node"
for lock in /vemk_utility/shared.lock /vemk_collections/c1/shared.lock; do
  on_node n1 sh -c '"$0" --lock "$1" hold </dev/null >/dev/null 2>&1 &' "$self" "$lock"
  i=0; until [ -e "$lock.held" ]; do i=$((i+1)); [ $i -lt "$tries" ] || fail "no holder of $lock"; sleep 0.01; done
  on_node n2 "$self" --lock "$lock" try; [ $? = 1 ] || fail "$lock free for n2 while n1 holds it"
  "$self" --lock "$lock" try; [ $? = 1 ] || fail "$lock free outside the nodes while n1 holds it"
done
on_node n2 sh -c 'exec -a "vemk-leftover-$0" sleep 600 </dev/null >/dev/null 2>&1 &' "$marker"
on_node --kill n1 || fail "on_node --kill"
for lock in /vemk_utility/shared.lock /vemk_collections/c1/shared.lock; do
  on_node n2 "$self" --lock "$lock" try || fail "$lock still held after n1 was killed"
done
on_node n1 sh -c '! ls /tmp/mine' 2>/dev/null || fail "n1 kept its /tmp over its failure"
on_node n1 true || fail "n1 not usable after its failure"
echo checked
)SH";

TEST(Sandbox, NodesShareLocksKeepTheirOwnFilesAndLeaveNothing) {
  const char *source = getenv("VEMK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string runner = std::string(source) + "/platform/sandbox/run";
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  char tmpl[] = "/var/tmp/vemk-sandbox-test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string run_tmp = tmpl;
  const std::string marker = std::to_string(getpid() * 4 + 3);
  const std::string journal = run_tmp + ".journal";
  const std::string mounts_before = read_file("/proc/mounts");

  std::vector<std::string> args = {runner, "--nodes", "n1 n2", "--journal", journal, "--", "sh", "-c", kNodesScript,
                                   "sh", self, marker};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = {"VEMK_SANDBOX_TMP=" + run_tmp};
  for (char **e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  std::vector<char *> envp;
  for (auto &e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t runner_pid = 0;
  ASSERT_EQ(posix_spawn(&runner_pid, runner.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string output;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, n);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(runner_pid, &status, 0), runner_pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_EQ(output, "checked\n");

  EXPECT_EQ(read_file(journal + ".n1"), "one\n");
  EXPECT_EQ(read_file("/proc/mounts"), mounts_before);
  EXPECT_TRUE(gone_soon("vemk-leftover-" + marker));
  EXPECT_EQ(rmdir(run_tmp.c_str()), 0) << "the run directory was left in " << run_tmp;
  for (const char *suffix : {"", ".n1", ".n2"}) std::filesystem::remove(journal + suffix);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--leave-behind") == 0) return leave_behind(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "--lock") == 0) return lock_helper(argv[2], argv[3]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
