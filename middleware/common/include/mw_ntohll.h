// 64-bit byte order of the retention attributes: their integers are stored big-endian (network order).
#ifndef MW_NTOHLL_H
#define MW_NTOHLL_H

#include <stdint.h>

// Host to network order of a 64-bit value: the full byte swap on a little-endian host, the value
// itself on a big-endian one. ntohll is the same conversion.
uint64_t htonll(uint64_t value);
uint64_t ntohll(uint64_t value);

#endif
