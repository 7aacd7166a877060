// cx_shmem.cpp: System V calls behind the shared-memory ring (see cx_shmem.h).
//
// The header words are shared with a reader in another process that moves the read offset without
// the ring lock, so they are read and written with atomic 32-bit accesses. Every size the segment
// reports about itself is checked against the segment's real size before it is used.
#include "cx_shmem.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Index of the semaphore that serialises writers: 0 when free, 1 while held.
constexpr int kRingLock = 0;
// Index of the semaphore that marks a living creator; CxShMemCreate raises it to 2 and
// CxShMemCreatorAlive reads it.
constexpr int kCreatorMark = 1;
constexpr int kPathSize = 128;
constexpr int kMode = 0600;
// Indexes of the 32-bit words in the header in front of the ring data: the ring size, then the
// read and write offsets.
constexpr int kSizeWord = 0;
constexpr int kReadWord = 1;
constexpr int kWriteWord = 2;

// The name of the anchor file, or false when it does not fit the path buffer.
bool anchorPath(const char *name, char (&path)[kPathSize]) {
  if (name == nullptr || std::strlen(name) > CX_SHMEM_MAX_IPCID) return false;
  // The anchor file lives in /tmp, so a name of "log" gives "/tmp/log".
  std::snprintf(path, sizeof path, "/tmp/%s", name);
  return true;
}

// One anchor file yields both keys through ftok project ids 1 and 2, so the set and the segment
// never share a key. ftok needs the file to exist, so CxShMemOpen fails with CX_SHMEM_ERR_KEY
// until CxShMemCreate has made it.
bool ringKeys(const char *path, key_t *semKey, key_t *shmKey) {
  *semKey = ftok(path, 1);
  *shmKey = ftok(path, 2);
  return *semKey != -1 && *shmKey != -1;
}

uint32_t *headerWord(const CxShMem *ring, int index) {
  // Word `index` sits index*4 bytes past the segment base, because data points just past the
  // header. data must be non-null.
  return reinterpret_cast<uint32_t *>(ring->data - CX_SHMEM_HEADER_SIZE) + index;
}

void clearRing(CxShMem *ring) {
  ring->semId = -1;
  ring->shmId = -1;
  ring->data = nullptr;
  ring->size = 0;
}

int semValue(int semId, int num) { return semctl(semId, num, GETVAL); }

// A signal that interrupts the wait restarts it instead of turning into a lock or mark failure.
int semStep(int semId, sembuf *ops, size_t count) {
  int rc;
  do {
    rc = semop(semId, ops, count);
  } while (rc == -1 && errno == EINTR);
  return rc;
}

// Attaches the segment and checks that the ring size in its header fits the segment.
bool attach(CxShMem *ring) {
  shmid_ds info{};
  if (shmctl(ring->shmId, IPC_STAT, &info) == -1 || info.shm_segsz < CX_SHMEM_HEADER_SIZE) return false;
  void *base = shmat(ring->shmId, nullptr, 0);
  if (base == reinterpret_cast<void *>(-1)) return false;
  ring->data = static_cast<char *>(base) + CX_SHMEM_HEADER_SIZE;
  uint32_t size = __atomic_load_n(headerWord(ring, kSizeWord), __ATOMIC_ACQUIRE);
  // A size of 0 means the creator has not yet published its header, since CxShMemCreate stores the
  // size last. For example, a 4096-byte segment with a 4000-byte header value would pass only if
  // the header is at most 96 bytes.
  if (size == 0 || size > info.shm_segsz - CX_SHMEM_HEADER_SIZE) {
    shmdt(base);
    ring->data = nullptr;
    return false;
  }
  ring->size = static_cast<int>(size);
  return true;
}

}  // namespace

int CxShMemOpen(const char *name, CxShMem *ring) {
  if (ring == nullptr) return CX_SHMEM_ERR_OPEN;
  clearRing(ring);
  char path[kPathSize];
  key_t semKey, shmKey;
  if (!anchorPath(name, path) || !ringKeys(path, &semKey, &shmKey)) return CX_SHMEM_ERR_KEY;
  // Flags of 0 only open an existing set and segment and never create them.
  ring->semId = semget(semKey, 2, 0);
  ring->shmId = ring->semId == -1 ? -1 : shmget(shmKey, 0, 0);
  // A creator-mark read of -1 means the set is gone. The segment is then detached again and the
  // handle cleared.
  if (ring->shmId == -1 || !attach(ring) || semValue(ring->semId, kCreatorMark) == -1) {
    CxShMemClose(ring);
    return CX_SHMEM_ERR_OPEN;
  }
  return 0;
}

// Only detaches this process; the set and segment stay for other users until CxShMemDestroy.
int CxShMemClose(CxShMem *ring) {
  if (ring == nullptr) return 0;
  if (ring->data != nullptr) shmdt(ring->data - CX_SHMEM_HEADER_SIZE);
  clearRing(ring);
  return 0;
}

int CxShMemLock(CxShMem *ring) {
  if (ring == nullptr || ring->semId == -1) return CX_SHMEM_ERR_LOCK;
  // Both operations apply atomically: wait until the lock is 0, then raise it to 1. SEM_UNDO gives
  // the lock back if the holder dies.
  sembuf ops[2] = {{kRingLock, 0, 0}, {kRingLock, 1, SEM_UNDO}};
  return semStep(ring->semId, ops, 2) == 0 ? 0 : CX_SHMEM_ERR_LOCK;
}

int CxShMemUnlock(CxShMem *ring) {
  if (ring == nullptr || ring->semId == -1) return CX_SHMEM_ERR_UNLOCK;
  // IPC_NOWAIT makes an unlock of a lock that is not held fail at once instead of blocking.
  sembuf op = {kRingLock, -1, SEM_UNDO | IPC_NOWAIT};
  return semStep(ring->semId, &op, 1) == 0 ? 0 : CX_SHMEM_ERR_UNLOCK;
}

int CxShMemGetSize(const CxShMem *ring) { return ring == nullptr || ring->data == nullptr ? 0 : ring->size; }

char *CxShMemGetAddress(const CxShMem *ring) { return ring == nullptr ? nullptr : ring->data; }

uint32_t CxShMemGetReadOffset(const CxShMem *ring) {
  return __atomic_load_n(headerWord(ring, kReadWord), __ATOMIC_ACQUIRE);
}

uint32_t CxShMemGetWriteOffset(const CxShMem *ring) {
  return __atomic_load_n(headerWord(ring, kWriteWord), __ATOMIC_ACQUIRE);
}

void CxShMemSetReadOffset(CxShMem *ring, uint32_t offset) {
  __atomic_store_n(headerWord(ring, kReadWord), offset, __ATOMIC_RELEASE);
}

void CxShMemSetWriteOffset(CxShMem *ring, uint32_t offset) {
  __atomic_store_n(headerWord(ring, kWriteWord), offset, __ATOMIC_RELEASE);
}

int CxShMemCreate(const char *name, int size, CxShMem *ring) {
  if (ring == nullptr) return CX_SHMEM_ERR_CREATE;
  clearRing(ring);
  char path[kPathSize];
  if (size <= 0 || !anchorPath(name, path)) return CX_SHMEM_ERR_CREATE;
  // Creates the anchor file so that ftok can derive keys from it.
  int fd = open(path, O_RDONLY | O_CREAT | O_CLOEXEC, kMode);
  if (fd == -1) return CX_SHMEM_ERR_CREATE;
  close(fd);
  key_t semKey, shmKey;
  if (!ringKeys(path, &semKey, &shmKey)) return CX_SHMEM_ERR_CREATE;

  // A set whose creator mark is not 0 belongs to an earlier creator: start afresh.
  ring->semId = semget(semKey, 2, IPC_CREAT | kMode);
  // A mark left at 1 or 2 comes from an earlier creator, so its set is removed and made anew.
  if (ring->semId != -1 && semValue(ring->semId, kCreatorMark) != 0) {
    semctl(ring->semId, 0, IPC_RMID);
    ring->semId = semget(semKey, 2, IPC_CREAT | kMode);
  }
  // The mark goes to 2. Only one step carries SEM_UNDO, so the creator's death drops it back to 1.
  sembuf mark[2] = {{kCreatorMark, 1, SEM_UNDO}, {kCreatorMark, 1, 0}};
  if (ring->semId == -1 || semStep(ring->semId, mark, 2) == -1) {
    clearRing(ring);
    return CX_SHMEM_ERR_CREATE;
  }
  ring->shmId = shmget(shmKey, CX_SHMEM_HEADER_SIZE + static_cast<size_t>(size), IPC_CREAT | kMode);
  void *base = ring->shmId == -1 ? reinterpret_cast<void *>(-1) : shmat(ring->shmId, nullptr, 0);
  if (base == reinterpret_cast<void *>(-1)) {
    CxShMemDestroy(ring);
    return CX_SHMEM_ERR_CREATE;
  }
  // Zeroes the offsets and data before the size is published, so a reader that sees a nonzero size
  // also sees zero offsets.
  std::memset(base, 0, CX_SHMEM_HEADER_SIZE + static_cast<size_t>(size));
  ring->data = static_cast<char *>(base) + CX_SHMEM_HEADER_SIZE;
  ring->size = size;
  __atomic_store_n(headerWord(ring, kSizeWord), static_cast<uint32_t>(size), __ATOMIC_RELEASE);
  return 0;
}

bool CxShMemCreatorAlive(const CxShMem *ring) {
  if (ring == nullptr || ring->semId == -1) return false;
  int value = semValue(ring->semId, kCreatorMark);
  // 2 means the creator lives and 1 means it died; -1 means the read failed.
  return value != -1 && value != 1;
}

int CxShMemDestroy(CxShMem *ring) {
  if (ring == nullptr) return 0;
  int rc = 0;
  if (ring->data != nullptr) shmdt(ring->data - CX_SHMEM_HEADER_SIZE);
  // Both removals are tried even when the first fails; rc is -1 if either failed, and the handle
  // is cleared regardless.
  if (ring->semId != -1 && semctl(ring->semId, 0, IPC_RMID) == -1) rc = -1;
  if (ring->shmId != -1 && shmctl(ring->shmId, IPC_RMID, nullptr) == -1) rc = -1;
  clearRing(ring);
  return rc;
}
