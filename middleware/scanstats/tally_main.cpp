// tally LIST list-file mount-point timestamp: files the paths of a statistics scan's list by scan type.
//
// Run by the policy engine as a list program; "TEST" is the engine's probe. Exit status 0 after every
// statistics file is written, 12 on every error.
#include "tally.h"

#include <cstdio>
#include <cstring>

int validate_args(int argc, char *argv[])
{
    if (argc != 5) {
        printf("Usage: %s LIST filename mountpoint timestamp\n", argv[0]);
        return -1;
    }
    if (strcmp(argv[1], "TEST") == 0)
        return 1;
    if (strcmp(argv[1], "LIST") != 0) {
        printf("Unknown option '%s'\n", argv[1]);
        return -1;
    }
    return 0;
}

int main(int argc, char *argv[])
{
    int args = validate_args(argc, argv);
    if (args != 0)
        return args == 1 ? 0 : TALLY_ERROR_EXIT;
    tally_buffer_set set;
    if (alloc_buffers(&set) != 0) {
        perror("Error. Unable to allocate data buffers");
        return TALLY_ERROR_EXIT;
    }
    int result = read_input(argv[2], &set);
    if (result == 0)
        result = write_output(&set, argv[3], argv[4]);
    free_buffers(&set);
    return result == 0 ? 0 : TALLY_ERROR_EXIT;
}
