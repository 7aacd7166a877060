// Fuzz target of the metafile parser: any bytes as a written metafile, against the default template.
#include "QDOMetaFileParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool load_template()
{
    InitializeMetaParser();
    std::string path = std::string(VEMK_SOURCE_DIR) + "/config/metafile.xml";
    FIELDLIST *list = nullptr;
    GetFieldsList(path.c_str(), &list);
    ReleaseFieldsList(list);
    atexit(ReleaseMap); // the cache lives as long as the process
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = load_template();
    (void)ready;
    std::string text(reinterpret_cast<const char *>(data), size);
    FIELDLIST *list = nullptr;
    ParseMetaBuffer(text.data(), &list);
    ReleaseFieldsList(list);
    return 0;
}
