// Whole answers of the XML tools: read one byte more than the field holds, so an answer that fills it
// exactly is told apart from one that was cut.
#include "wm_xml.h"

#include "mw_externalcmd_helper.h"
#include "mw_xml_helper.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Copies an answer read into a scratch of out_size + 1 bytes; -1 when it filled more than out can hold.
int keep_if_whole(const std::string &scratch, char *out, int out_size)
{
    size_t len = strlen(scratch.c_str());
    if (len >= static_cast<size_t>(out_size)) {
        out[0] = '\0';
        return -1;
    }
    memcpy(out, scratch.c_str(), len + 1);
    return 0;
}

} // namespace

int wm_run_whole(char *const argv[], char *out, int out_size)
{
    try {
        std::string scratch(static_cast<size_t>(out_size) + 1, '\0');
        int status = mw_run_pipe_cmd(argv, scratch.data(), out_size + 1);
        return keep_if_whole(scratch, out, out_size) == 0 ? status : -1;
    } catch (const std::bad_alloc &) {
        out[0] = '\0';
        return MW_CMD_NOT_RUN;
    }
}

int wm_get_whole_field(const char *element, const char *xml_file, char *out, int out_size)
{
    try {
        std::string scratch(static_cast<size_t>(out_size) + 1, '\0');
        if (get_xml_field(element, xml_file, scratch.data(), out_size + 1) != 0) {
            out[0] = '\0';
            return -1;
        }
        return keep_if_whole(scratch, out, out_size);
    } catch (const std::bad_alloc &) {
        out[0] = '\0';
        return -1;
    }
}
