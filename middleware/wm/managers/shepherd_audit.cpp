// shepherd records its audit events through the sibling program auditpost, not in process.
#include "shepherd.h"

#include "mw_externalcmd_helper.h"
#include "mw_logging.h"
#include "mw_paths.h"

#include <string>

int audit_external_event(const char *collection_mount, const char *component, const char *event_type)
{
    // The event's parts reach auditpost as words of their own; the trace shows the command in its usual
    // quoted form.
    char tool[] = MW_AUDITPOST_TOOL;
    char all[] = "-a";
    char mount_option[] = "-m";
    char component_option[] = "-c";
    char type_option[] = "-t";
    std::string command;
    try {
        command = std::string(tool) +
                  (collection_mount != nullptr ? " -m \"" + std::string(collection_mount) + "\"" : " -a") +
                  " -c \"" + component + "\" -t \"" + event_type + "\"";
    } catch (...) {
        return -1;
    }
    char *with_mount[] = {tool,
                          mount_option,
                          const_cast<char *>(collection_mount),
                          component_option,
                          const_cast<char *>(component),
                          type_option,
                          const_cast<char *>(event_type),
                          nullptr};
    char *for_all[] = {tool, all, component_option, const_cast<char *>(component), type_option,
                       const_cast<char *>(event_type), nullptr};
    unsigned char status = mw_run_pipe_cmd(collection_mount != nullptr ? with_mount : for_all, nullptr, 0);
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "'%s' returned %d", WVX_STRING, command.c_str(), WVX_INT, status);
    // A killed auditpost, or one that cannot run, comes back as MW_CMD_NOT_RUN: a failure like any other.
    return status == 0 ? 0 : -1;
}
