/*
 * mktable_build.h - table builders of the table compiler.
 */
#ifndef QEN_MKTABLE_BUILD_H
#define QEN_MKTABLE_BUILD_H

#include <stdint.h>

#include <string>
#include <vector>

#include "iconv_oracle.h"

namespace qen_tools {

// The table image of `kind` (sbcs, ebcdic, dbcs, mbcs, ebcdic-dbcs, gb18030) for the code set that
// `o` converts, named `name`. Throws std::exception on failure.
std::vector<uint8_t> build_table(const std::string &kind, Oracle &o, const std::string &name);
std::vector<uint8_t> build_gb18030(Oracle &o, const std::string &name);

}  // namespace qen_tools

#endif  // QEN_MKTABLE_BUILD_H
