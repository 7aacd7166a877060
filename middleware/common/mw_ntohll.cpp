// 64-bit network byte order for the retention attributes.
#include "mw_ntohll.h"

#include <endian.h>

uint64_t htonll(uint64_t value)
{
    return htobe64(value);
}

uint64_t ntohll(uint64_t value)
{
    return be64toh(value);
}
