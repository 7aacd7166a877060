// The retention services' common message shapes.
#include "rm_log.h"

#include <cstring>

void rm_msg_errno(int number, const char *text, const char *path, int err)
{
    char buf[256];
    // The GNU strerror_r returns the text, in buf or static; it is safe under the threads of attrfs.
    const char *err_text = strerror_r(err, buf, sizeof buf);
    MW_MSG(WVX_LEVEL_ERROR, number, text, WVX_STRING, path, WVX_INT, err, WVX_STRING, err_text);
}

void rm_msg_path(int number, const char *text, const char *path)
{
    MW_MSG(WVX_LEVEL_ERROR, number, text, WVX_STRING, path);
}

void rm_msg_null_arg(void)
{
    MW_MSG(WVX_LEVEL_ERROR, 2600, "NULL ptr passed in function parameters");
}
