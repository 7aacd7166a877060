// Reading the policy engine's list file: each line whole, its scan type and its path.
//
// A line is read whole into a buffer that grows until it fits, so a long line is never split into pieces
// that would be skipped or filed under a wrong type.
#include "tally.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kSkippedType[] = "Other";

// Reads the next line, newline included when there is one, into *line (grown as needed, *cap bytes);
// its length in *len, NUL bytes counted. Returns 1 for a line, 0 at the end of the file or on a read
// error, -1 when the buffer cannot grow.
int read_line(FILE *list, char **line, size_t *cap, size_t *len)
{
    errno = 0;
    ssize_t n = getline(line, cap, list);
    if (n < 0)
        return errno == ENOMEM ? -1 : 0;
    *len = static_cast<size_t>(n);
    return 1;
}

// Files the path of one line (len bytes) under its scan type. Returns 0 (also for a skipped line), or -1
// after an error line. A line with a NUL byte is skipped like any malformed line: its path would be cut
// short at the NUL.
int file_line(tally_buffer_set *set, char *line, size_t len)
{
    if (memchr(line, '\0', len) != nullptr)
        return 0;
    char *path = parse_filename(line);
    size_t type_len = 0;
    const char *type = parse_scantype(line, &type_len);
    if (type == nullptr || path == nullptr)
        return 0;
    if (type_len == sizeof kSkippedType - 1 && memcmp(type, kSkippedType, type_len) == 0)
        return 0;
    tally_buffer *buffer = get_buffer(set, type, type_len);
    if (buffer == nullptr)
        return -1;
    return write_filename_to_buffer(buffer, path, strlen(path));
}

} // namespace

char *parse_filename(char *line)
{
    char *path = strchr(line, '/');
    if (path == nullptr)
        return nullptr;
    char *newline = strchr(path, '\n');
    if (newline != nullptr)
        *newline = '\0';
    return path;
}

const char *parse_scantype(const char *line, size_t *len)
{
    const char *word = line;
    for (int n = 0; n < 4; n++) {
        word += strspn(word, " ");
        if (*word == '\0' || *word == '\n')
            return nullptr;
        *len = strcspn(word, " \n");
        if (n < 3)
            word += *len;
    }
    return word;
}

int read_input(const char *list_file, tally_buffer_set *set)
{
    FILE *list = fopen(list_file, "re");
    if (list == nullptr) {
        perror("Error. Unable to open the DORN dornsweep input file");
        return -1;
    }
    char *line = nullptr;
    size_t cap = 0, len = 0;
    int got, result = 0;
    while (result == 0 && (got = read_line(list, &line, &cap, &len)) == 1)
        result = file_line(set, line, len);
    if (result == 0 && got < 0) {
        perror("Error reallocating buffer");
        result = -1;
    } else if (result == 0 && ferror(list)) {
        // Paths filed from a list that could not be read to its end would be reported as complete.
        perror("Error. Unable to read the DORN dornsweep input file");
        result = -1;
    }
    free(line);
    if (fclose(list) != 0)
        perror("Error closing file");
    return result;
}
