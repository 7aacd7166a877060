// Helpers of the audit stand-in's tests: a scratch directory, whole-file reads and runs of auditctl.
#ifndef VEMK_TESTS_PLATFORM_AUDIT_FIXTURE_H
#define VEMK_TESTS_PLATFORM_AUDIT_FIXTURE_H

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace audit_test {

inline constexpr char kStart[] = "### Audit Log Start ###\n";
inline constexpr char kEnd[] = "### Audit log closed by rotation mechanism ###\n";

// A fresh directory per test, removed with everything in it afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vemk-audit-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  std::string dir_;
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Run {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string err;  // what it wrote on standard error
};

// Runs auditctl (AUDITCTL_PATH: the built program, or a name looked up on PATH) with `args` and the
// environment of the test plus `extra_env` ("NAME=value").
inline Run run_auditctl(const std::vector<std::string> &args, const std::vector<std::string> &extra_env = {}) {
  std::vector<char *> argv{const_cast<char *>(AUDITCTL_PATH)};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (char **e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const std::string &e : extra_env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);

  char err_path[] = "/tmp/vemk-auditctl-err-XXXXXX";
  int err_fd = ::mkstemp(err_path);
  Run run;
  if (err_fd < 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  pid_t pid;
  if (posix_spawnp(&pid, AUDITCTL_PATH, &actions, nullptr, argv.data(), envp.data()) == 0) {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) == -1 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_fd);
  run.err = read_file(err_path);
  ::unlink(err_path);
  return run;
}

}  // namespace audit_test

#endif  // VEMK_TESTS_PLATFORM_AUDIT_FIXTURE_H
