// Reader of a collection's service-class file "utility/config/.qdo.serviceclasses".
//
// The file is written outside the system: a header line naming the columns, then one line per class,
// fields separated by ";" (the line's newline stays in its last field, so a header ends with ";").
// At most four fields of a line are examined; the first line of the requested class wins.
#include "retention_int.h"

#include "rm_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{

enum Column { kClassName, kTimeBased, kEventBased, kEventFlag, kUnknown };

const int kMaxColumns = 4;
const int kLineSize = 512;

Column column_of(const std::string &name)
{
    if (name == "classname")
        return kClassName;
    if (name == "time_based_retention")
        return kTimeBased;
    if (name == "event_based_retention")
        return kEventBased;
    if (name == "event_based_flag")
        return kEventFlag;
    return kUnknown;
}

// The first kMaxColumns fields of line, split at every ";".
int split_fields(const char *line, std::string fields[kMaxColumns])
{
    int n = 0;
    const char *start = line;
    while (n < kMaxColumns) {
        const char *end = strchr(start, ';');
        fields[n++] = end != nullptr ? std::string(start, end) : std::string(start);
        if (end == nullptr)
            break;
        start = end + 1;
    }
    return n;
}

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};

// Reads the header into columns; MGTCLASS_BAD_FORMAT unless every name is known and "classname" comes first.
int read_header(const char *line, Column columns[kMaxColumns], int *count, const char *file)
{
    std::string fields[kMaxColumns];
    *count = split_fields(line, fields);
    for (int i = 0; i < *count; i++) {
        columns[i] = column_of(fields[i]);
        if (columns[i] == kUnknown || columns[0] != kClassName) {
            RM_TRACE_MAX("Unrecognised column in the header of management class file %s", WVX_STRING, file);
            return MGTCLASS_BAD_FORMAT;
        }
    }
    return 0;
}

// Parses one class line: 1 when it is the class (values in *retention), 0 when another class, or an error.
int read_class_line(const char *line, const Column columns[kMaxColumns], int column_count, const char *class_name,
                    mgtclass_t *retention, int line_no, const char *file)
{
    std::string fields[kMaxColumns];
    int n = split_fields(line, fields);
    for (int i = 0; i < n; i++) {
        const char *field = fields[i].c_str();
        Column column = i < column_count ? columns[i] : kUnknown;
        long duration = 0;
        int flag = 0;
        switch (column) {
        case kClassName:
            if (fields[i] != class_name)
                return 0;
            break;
        case kTimeBased:
            if (sscanf(field, "%ld", &duration) != 1) {
                RM_TRACE_MAX("Invalid time-based retention in line %d of management class file %s", WVX_INT, line_no,
                             WVX_STRING, file);
                return MGTCLASS_BAD_VALUE;
            }
            retention->tm_duration = duration;
            break;
        case kEventBased:
            if (sscanf(field, "%ld", &duration) != 1) {
                RM_TRACE_MAX("Invalid event-based retention in line %d of management class file %s", WVX_INT, line_no,
                             WVX_STRING, file);
                return MGTCLASS_BAD_VALUE;
            }
            retention->ev_duration = duration;
            break;
        case kEventFlag:
            if (sscanf(field, "%d", &flag) != 1 || (flag != 0 && flag != 1)) {
                RM_TRACE_MAX("Invalid event-based flag in line %d of management class file %s", WVX_INT, line_no,
                             WVX_STRING, file);
                return MGTCLASS_BAD_VALUE;
            }
            retention->ev_flag = flag;
            break;
        case kUnknown:
            RM_TRACE_MAX("Unexpected column in line %d of management class file %s", WVX_INT, line_no, WVX_STRING,
                         file);
            return MGTCLASS_BAD_FORMAT;
        }
    }
    return 1;
}

} // namespace

int lookupManagementClass(const char *class_name, mgtclass_t *retention, const char *coll_mountpoint)
{
    if (retention == nullptr || class_name == nullptr || coll_mountpoint == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    memset(retention, 0, sizeof *retention);
    retention->tm_duration = MGTCLASS_DURATION_NOT_GIVEN;
    retention->ev_duration = MGTCLASS_DURATION_NOT_GIVEN;

    std::string file = std::string(coll_mountpoint) + "/" + MGTCLASS_FILE;
    std::unique_ptr<FILE, FileCloser> in(fopen(file.c_str(), "re"));
    if (!in) {
        int err = errno;
        RM_TRACE_MAX("Cannot open management class file %s", WVX_STRING, file.c_str());
        errno = err;
        return MGTCLASS_NO_FILE;
    }
    char line[kLineSize];
    Column columns[kMaxColumns];
    int column_count = 0;
    if (fgets(line, sizeof line, in.get()) == nullptr) {
        RM_TRACE_MAX("Management class %s not found in %s", WVX_STRING, class_name, WVX_STRING, file.c_str());
        return MGTCLASS_NOT_FOUND;
    }
    int rc = read_header(line, columns, &column_count, file.c_str());
    if (rc != 0)
        return rc;
    // A line of another class ends at its classname field, so only the requested class's values are read.
    for (int line_no = 2; fgets(line, sizeof line, in.get()) != nullptr; line_no++) {
        rc = read_class_line(line, columns, column_count, class_name, retention, line_no, file.c_str());
        if (rc != 0)
            return rc == 1 ? 0 : rc;
    }
    RM_TRACE_MAX("Management class %s not found in %s", WVX_STRING, class_name, WVX_STRING, file.c_str());
    return MGTCLASS_NOT_FOUND;
}
