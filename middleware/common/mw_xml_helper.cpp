// Reads one XML element through the sibling tool xq_value.
#include "mw_xml_helper.h"

#include "mw_externalcmd_helper.h"
#include "mw_paths.h"

int get_xml_field(const char *field_path, const char *xml_filename, char *field, int field_len)
{
    if (field_path == nullptr || xml_filename == nullptr)
        return -1;
    // The tool takes its arguments as given; argv is not written to by posix_spawn.
    char *const argv[] = {const_cast<char *>(MW_XQ_VALUE_TOOL), const_cast<char *>(field_path),
                          const_cast<char *>(xml_filename), nullptr};
    return mw_run_pipe_cmd(argv, field, field_len) == 0 ? 0 : -1;
}
