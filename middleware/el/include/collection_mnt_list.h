// The list of every collection mount of the system, as the sibling script list_groups prints it from the
// collections file.
#ifndef COLLECTION_MNT_LIST_H
#define COLLECTION_MNT_LIST_H

// Entries the caller's array must have room for; further mounts are not listed.
#define COLLECTION_MNT_LIST_MAX 1024

// Fills mounts (COLLECTION_MNT_LIST_MAX entries) with newly allocated mounts in list order and stores their
// number in *count. A line longer than 1023 bytes gives several entries. Returns 0, or -1 when the list
// cannot be read (list_groups cannot be run or fails, or a copy fails); then nothing is left allocated and
// *count is not set.
int getCollectionMntList(char *mounts[], unsigned int *count);

// Frees the count entries of mounts that are not NULL, not the array.
void freeCollectionMntList(char *mounts[], unsigned int count);

#endif
