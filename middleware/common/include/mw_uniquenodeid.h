// The cluster node's unique id, printed by the sibling tool emit_member_tag, and the one-line answers of
// the other node-identity tools. Programs read the id once per process; its content is opaque to the system.
#ifndef MW_UNIQUENODEID_H
#define MW_UNIQUENODEID_H

// Writes the node id into uniqueid (uniqueid_size bytes, NUL-terminated): the words that the tool prints,
// joined by single blanks. Returns 0; the tool's own exit status is not observed, so a tool that is missing,
// fails or prints nothing gives 0 and an empty id. Callers that need the id test for an empty string.
int get_uniquenodeid(char *uniqueid, int uniqueid_size);

// Runs the node-identity tool `tool` (an absolute path) and writes the words it prints into out (out_size
// bytes, NUL-terminated), joined by single blanks, as the shell's echo of the tool's output would. Returns
// 0 whenever the tool could be started, whatever its own exit status (a tool that fails or prints nothing
// gives an empty answer); MW_CMD_NOT_RUN (255) when it cannot be started.
int mw_read_tool_words(const char *tool, char *out, int out_size);

#endif
