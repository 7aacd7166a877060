// The scan statistics program `tally`: a list program of the policy engine that groups the paths of a
// statistics scan by scan type and appends each group to the collection's per-type statistics file.
//
// Per-type buffers are collected in memory in first-seen order (tally_buffers.cpp) from the list file's
// lines (tally_input.cpp) and written, one locked append per file, at the end (tally_output.cpp).
// tally never opens the logging toolkit: its only output is one line on standard output or standard error
// and its exit status. Single-threaded.
#ifndef TALLY_H
#define TALLY_H

#include <cstddef>
#include <cstdio>

// Exit status of every error.
#define TALLY_ERROR_EXIT 12
// The first size and the least growth of a type's data.
#define TALLY_BUFFER_STEP 4096
// Longest statistics file name, in characters.
#define TALLY_MAX_FILENAME 4095

// The paths collected for one scan type.
struct tally_buffer {
    char *name;      // the scan type, owned
    char *data;      // the paths, each followed by a newline, owned
    char *write_pos; // where the next path goes
    size_t free;     // bytes still free in data
    size_t size;     // bytes allocated for data, a multiple of TALLY_BUFFER_STEP
};

// Every type met so far, in first-seen order.
struct tally_buffer_set {
    tally_buffer *buffers;
    size_t count;
};

// The command line: 0 to run the list, 1 to exit 0 at once (TEST), -1 after the usage or option line on
// standard output.
int validate_args(int argc, char *argv[]);

// The set: alloc_buffers makes it empty (-1 when it cannot); realloc_buffers adds one zeroed entry at its
// end (-1 when it cannot; the set unchanged); free_buffers frees every buffer and the set.
int alloc_buffers(tally_buffer_set *set);
int realloc_buffers(tally_buffer_set *set);
void free_buffers(tally_buffer_set *set);

// Reads the list file and collects its paths. Returns 0, or -1 after an error line on standard error.
int read_input(const char *list_file, tally_buffer_set *set);

// The path of a line (from its first slash, ended at the newline, which is overwritten), or NULL.
char *parse_filename(char *line);
// The scan type of a line: the fourth word, runs of blanks separating words; its length in *len, or NULL
// when the line has no fourth word. The word is not terminated in the line.
const char *parse_scantype(const char *line, size_t *len);

// The buffer of a scan type: found among the set (find_buffer, NULL when new) or appended to it
// (create_new_buffer). get_buffer does both; NULL after an error line on standard error.
tally_buffer *get_buffer(tally_buffer_set *set, const char *type, size_t type_len);
tally_buffer *find_buffer(tally_buffer_set *set, const char *type, size_t type_len);
tally_buffer *create_new_buffer(tally_buffer_set *set, const char *type, size_t type_len);

// Whether a path of path_len bytes and its newline do not fit; resize_buffer doubles the data (by at least
// one step), keeping the write position after the bytes used (-1 when it cannot).
int need_buffer_resize(const tally_buffer *buffer, size_t path_len);
int resize_buffer(tally_buffer *buffer);
// Appends path and a newline, growing the data as needed. Returns 0, or -1 after an error line.
int write_filename_to_buffer(tally_buffer *buffer, const char *path, size_t path_len);

// Appends each buffer to its statistics file under the file's whole-file write lock, in first-seen order.
// Returns 0, or -1 after an error line on standard error; files written before the error keep their paths.
int write_output(const tally_buffer_set *set, const char *mount, const char *timestamp);
// Forms "<mount>/utility/ic/<timestamp>_<type>.scan" into filename (TALLY_MAX_FILENAME + 1 bytes, zeroed
// first). Returns 0, or -1 with errno EINVAL when the type or timestamp holds a slash, ENAMETOOLONG when the
// name would be longer than TALLY_MAX_FILENAME.
int build_output_filename(char *filename, const char *mount, const char *timestamp, const char *type);

#endif
