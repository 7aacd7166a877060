// Reads a collection's log and trace levels from its collection.xml through xq_value.
#include "mw_collection_config.h"

#include "mw_paths.h"
#include "mw_xml_helper.h"

#include <cstdlib>
#include <new>
#include <string>

namespace {

// Answer size for one level element.
constexpr int kLevelAnswerLen = 32;

// Converts text as a whole signed decimal number into its low 32 bits.
bool parse_level(const char *text, unsigned int *level)
{
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    if (*end != '\0')
        return false;
    *level = static_cast<unsigned int>(value);
    return true;
}

} // namespace

int get_logging_and_tracing_levels(const char *collection_mount, unsigned int *logging_level,
                                   unsigned int *tracing_level)
{
    if (collection_mount == nullptr)
        return -1;
    std::string file;
    try {
        file = std::string(collection_mount) + MW_COLLECTION_CONFIG_FILE;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    char log_answer[kLevelAnswerLen];
    char trc_answer[kLevelAnswerLen];
    // Both elements are read even when the first one fails.
    int log_rc = get_xml_field("collection/logginglevel", file.c_str(), log_answer, kLevelAnswerLen);
    int trc_rc = get_xml_field("collection/tracinglevel", file.c_str(), trc_answer, kLevelAnswerLen);
    if (log_rc != 0 || trc_rc != 0)
        return -1;
    if (!parse_level(log_answer, logging_level) || !parse_level(trc_answer, tracing_level))
        return -1;
    return 0;
}
