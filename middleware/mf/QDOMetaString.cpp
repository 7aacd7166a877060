// UTF-16 to UTF-8 conversion of parsed XML text through ICU.
#include "QDOMetaString.h"

#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>

static_assert(sizeof(XMLCh) == sizeof(UChar), "the XML library's characters are UTF-16 units");

namespace {

// Converts into a buffer of capacity bytes; ICU reports the needed length in *needed.
UErrorCode convert(char *buffer, int32_t capacity, const XMLCh *src, int32_t *needed)
{
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(buffer, capacity, needed, reinterpret_cast<const UChar *>(src), -1, &status);
    return status;
}

} // namespace

char *QDOMetaString::ConvertToUTF8(const XMLCh *src)
{
    UErrorCode status = U_ILLEGAL_ARGUMENT_ERROR;
    char *buffer = nullptr;
    if (src != nullptr) {
        int32_t length = static_cast<int32_t>(u_strlen(reinterpret_cast<const UChar *>(src)));
        int32_t needed = 0;
        buffer = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
        status = buffer != nullptr ? convert(buffer, length + 1, src, &needed) : U_MEMORY_ALLOCATION_ERROR;
        // Text beyond ASCII needs more bytes than UTF-16 units; ICU tells how many.
        if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
            char *larger = static_cast<char *>(realloc(buffer, static_cast<size_t>(needed) + 1));
            if (larger == nullptr) {
                status = U_MEMORY_ALLOCATION_ERROR;
            } else {
                buffer = larger;
                status = convert(buffer, needed + 1, src, &needed);
            }
        }
        if (status == U_ZERO_ERROR)
            return buffer;
    }
    // Standard output belongs to the metafile in the print tool, so the status goes to standard error.
    fprintf(stderr, "Error status is: %d\n", static_cast<int>(status));
    free(buffer);
    return nullptr;
}
