// The journal of the stand-ins written in C++: when $VEMK_JOURNAL names a file, each run appends its lines
// there (fields separated by tabs), so that tests can see what was run. Shell stand-ins write the same form.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

inline void journal(const std::vector<std::string> &fields) {
  const char *file = getenv("VEMK_JOURNAL");
  if (file == nullptr || *file == '\0') return;
  std::string line;
  for (const std::string &f : fields) line += (line.empty() ? "" : "\t") + f;
  line += '\n';
  int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) {
    // The journal is a test aid; a run does not fail for it.
  }
  close(fd);
}

// The name a tool was run under: the base name of argv[0].
inline const char *tool_name(const char *argv0) {
  const char *slash = strrchr(argv0, '/');
  return slash != nullptr ? slash + 1 : argv0;
}

// Journals one run: the tool's name and its arguments.
inline void journal_run(const char *tool, int argc, char **argv) {
  std::vector<std::string> fields = {tool};
  fields.insert(fields.end(), argv + 1, argv + argc);
  journal(fields);
}
