// Running a sibling command and reading what it prints.
//
// The middleware never links against the tools that know the cluster and its configuration; it runs them and
// reads their standard output. The command is an argument vector run directly, never through a shell, so a
// mount, path or node id among its arguments reaches the tool as one word and is never interpreted.
// Thread-safe: no shared state; each call starts one process and waits for it.
#ifndef MW_EXTERNALCMD_HELPER_H
#define MW_EXTERNALCMD_HELPER_H

#include <cstdio>
#include <sys/types.h>

// Status returned when the command cannot be started, cannot be waited for, or was ended by a signal.
#define MW_CMD_NOT_RUN 255

// Runs argv[0] (an absolute path) with the arguments argv[1..] (NULL-terminated). The command's standard
// output is read into result: at most result_len - 1 bytes, NUL-terminated, the rest of its output discarded;
// one trailing newline of the text is removed. Its standard error goes to the caller's standard error.
// Returns the command's exit code, or MW_CMD_NOT_RUN. With result_len 0 (no buffer) the output is discarded
// and the command runs to its end.
unsigned char mw_run_pipe_cmd(char *const argv[], char *result, int result_len);

// As mw_run_pipe_cmd, with the command's standard error joined to its standard output (both read into
// result, in the order written). add_env, when not NULL, is a NULL-terminated list of NAME=VALUE entries
// that the command's environment gets in addition to the caller's, replacing the caller's entries of the
// same names.
unsigned char mw_run_pipe_cmd_joined(char *const argv[], char *const add_env[], char *result, int result_len);

// For output read line by line: starts argv as above and returns a stream of its standard output, or NULL
// when it cannot be started. mw_close_cmd_output discards what was not read, closes the stream, waits for
// the command and returns its exit code, or MW_CMD_NOT_RUN.
FILE *mw_open_cmd_output(char *const argv[], pid_t *pid);
unsigned char mw_close_cmd_output(FILE *output, pid_t pid);

#endif
