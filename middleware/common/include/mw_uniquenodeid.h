// The cluster node's unique id, printed by the sibling tool emit_member_tag.
// Programs read it once per process; its content is opaque to the system.
#ifndef MW_UNIQUENODEID_H
#define MW_UNIQUENODEID_H

// Writes the node id into uniqueid (uniqueid_size bytes, NUL-terminated): the words that the tool prints,
// joined by single blanks. Returns 0; the tool's own exit status is not observed, so a tool that is missing,
// fails or prints nothing gives 0 and an empty id. Callers that need the id test for an empty string.
int get_uniquenodeid(char *uniqueid, int uniqueid_size);

#endif
