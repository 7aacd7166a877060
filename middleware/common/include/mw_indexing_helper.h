// Re-index requests to the indexer outside the system.
//
// The indexer keeps its state of a document in "archive.INlevel" and "archive.INepoch"; resetting both to
// "0" asks it to index the document again. Attributes that do not exist are never created.
#ifndef MW_INDEXING_HELPER_H
#define MW_INDEXING_HELPER_H

// Replaces both attributes of path (not following a symbolic link) with the text "0". Returns 0 when
// neither replacement failed other than by the attribute being absent, -1 when only the first failed,
// -2 when only the second, -3 when both; *rc_errno (when given) holds the errno of the last failure or 0.
int flag_for_reindex(const char *path, int *rc_errno);
// The same for the open document fd.
int flag_for_reindex_fd(int fd, int *rc_errno);

#endif
