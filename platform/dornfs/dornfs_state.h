// dornfs_state.h - the retention state that dornfs keeps per file in the backing tree.
//
// The four values of the per-file control call live in one attribute of the backing file,
// "trusted.dorn.state", so that a change of several values is one atomic write; a file without it
// has every value 0. The generation that dornfs assigns where the backing file system keeps none
// lives in "trusted.dorn.gen". Clients of the mount never see either (dornfs_xattr_names.h).
//
// Every check of the state that precedes a change of the file holds dornfs_retention_lock() shared
// from the check to the change; every change of the state holds it exclusively, so no write,
// truncation or deletion slips between a check and a commit.
#ifndef DORNFS_STATE_H
#define DORNFS_STATE_H

#include <stdint.h>
#include <time.h>

#include <shared_mutex>

struct dornfs_state {
  int immutable = 0;
  int indefinite = 0;
  int appendonly = 0;
  int64_t expiration = 0;  // seconds since the epoch, 0 when never set
};

std::shared_mutex &dornfs_retention_lock();

// Read the state of a backing file by descriptor or by path (symbolic links are not followed).
// 0, or -errno (-EIO for an attribute that cannot be parsed).
int dornfs_state_read_fd(int fd, dornfs_state *state);
int dornfs_state_read_path(const char *path, dornfs_state *state);
int dornfs_state_write_fd(int fd, const dornfs_state &state);
int dornfs_state_write_path(const char *path, const dornfs_state &state);

// Text form of the state attribute, and its parser (0, or -1 for anything else).
void dornfs_state_format(const dornfs_state &state, char *buf, size_t size);
int dornfs_state_parse(const char *text, size_t len, dornfs_state *state);

// Whether a protected file (immutable or append-only) may be deleted now: only once its
// expiration time has been reached and indefinite retention is off. Unprotected files always may.
bool dornfs_state_deletable(const dornfs_state &state, time_t now);

// The file's generation from the backing file system, or the one dornfs assigned and kept.
int dornfs_generation(int fd, uint32_t *generation);

#endif
