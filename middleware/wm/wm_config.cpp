// The workload settings reader: one element of the configuration file, as a whole unsigned number.
#include "wm_config.h"

#include "mw_paths.h"
#include "mw_xml_helper.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Size of the answer buffer; the setting elements hold short numbers.
constexpr int kAnswerSize = 1024;

} // namespace

int get_xml_uint_value(const char *element, unsigned int *value)
{
    char answer[kAnswerSize];
    if (get_xml_field(element, MW_WORKLOAD_CONFIG_FILE, answer, sizeof answer) != 0)
        return -1;
    char *end = nullptr;
    errno = 0;
    unsigned long number = strtoul(answer, &end, 10);
    bool overflow = errno == ERANGE || number > UINT_MAX;
    *value = overflow ? UINT_MAX : static_cast<unsigned int>(number);
    if (end == answer || *end != '\0' || overflow)
        return -1;
    return 0;
}
