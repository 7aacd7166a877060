// The node description and the two node-identity answers it is made of.
#include "node_description.h"

#include "mw_paths.h"
#include "mw_uniquenodeid.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char kNodeDescriptionFormat[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<node>\n    <ip>%s</ip>\n"
                                      "    <hostname>%s</hostname>\n</node>\n";

} // namespace

// The address and the host name come from two different tools through the same helper, whose
// return value is passed through unchanged.
int get_nodeip(char *buffer, int buffer_size)
{
    return mw_read_tool_words(MW_EMIT_MEMBER_ADDR_TOOL, buffer, buffer_size);
}

int get_nodehostname(char *buffer, int buffer_size)
{
    return mw_read_tool_words(MW_EMIT_MEMBER_FQDN_TOOL, buffer, buffer_size);
}

char *format_node_description(const char *ip, const char *hostname)
{
    char *text = nullptr;
    // asprintf sizes and allocates the text itself, so any length of ip or hostname fits; the
    // caller frees it, and nullptr comes back when formatting or allocation fails.
    if (asprintf(&text, kNodeDescriptionFormat, ip, hostname) < 0)
        return nullptr;
    return text;
}
