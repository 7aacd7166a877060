// Conversion of the XML library's UTF-16 texts to the UTF-8 texts of FIELD records.
#ifndef QDOMETASTRING_H
#define QDOMETASTRING_H

#include <xercesc/util/XercesDefs.hpp>

class QDOMetaString {
public:
    // A new UTF-8 copy of the NUL-terminated UTF-16 text src, which the caller frees with free(); NULL
    // for NULL, when memory runs out or when src is not valid UTF-16 (the ICU status is then written on
    // standard error).
    static char *ConvertToUTF8(const XMLCh *src);
};

#endif
