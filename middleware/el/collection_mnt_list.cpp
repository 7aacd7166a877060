// Reads the collection mounts that list_groups prints, one per line.
#include "collection_mnt_list.h"

#include "mw_externalcmd_helper.h"
#include "mw_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int getCollectionMntList(char *mounts[], unsigned int *count)
{
    char *const argv[] = {const_cast<char *>(MW_LIST_GROUPS_TOOL), const_cast<char *>(MW_COLLECTIONS_FILE),
                          nullptr};
    pid_t pid;
    FILE *output = mw_open_cmd_output(argv, &pid);
    if (output == nullptr)
        return -1;
    mounts[0] = nullptr;
    unsigned int n = 0;
    bool copy_failed = false;
    char line[1024];
    // Mounts beyond the array are not listed; the rest of the output is discarded on close.
    while (n < COLLECTION_MNT_LIST_MAX && fgets(line, sizeof line, output) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        mounts[n] = strdup(line);
        if (mounts[n] == nullptr) {
            copy_failed = true;
            break;
        }
        n++;
    }
    unsigned char status = mw_close_cmd_output(output, pid);
    // A list that failed to come out whole is no list: callers would report success for collections they
    // never reached.
    if (copy_failed || status != 0) {
        freeCollectionMntList(mounts, n);
        return -1;
    }
    *count = n;
    return 0;
}

void freeCollectionMntList(char *mounts[], unsigned int count)
{
    for (unsigned int i = 0; i < count; i++) {
        free(mounts[i]);
        mounts[i] = nullptr;
    }
}
