// The node description: the node's cluster IP address and host name as a small XML text, written into the
// balance lock file and into shepherd's node announcement. Thread-safe.
#ifndef NODE_DESCRIPTION_H
#define NODE_DESCRIPTION_H

// The node's cluster IP address (emit_member_addr) and host name (emit_member_fqdn) into buffer
// (buffer_size bytes): the words the tool prints, joined by single blanks. Return 0, also with an empty
// answer when the tool fails or prints nothing; 255 when the tool cannot be started.
int get_nodeip(char *buffer, int buffer_size);
int get_nodehostname(char *buffer, int buffer_size);

// The node description of ip and hostname in a new string (free()), or NULL when it cannot be allocated.
char *format_node_description(const char *ip, const char *hostname);

#endif
