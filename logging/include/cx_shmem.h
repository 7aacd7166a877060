/*
 * cx_shmem.h: the System V shared-memory ring that the ring handler (wvx_jbqhandler) writes into.
 *
 * A ring named IPCID is anchored by the file "/tmp/" IPCID: the key of its semaphore set is
 * ftok(file, 1), the key of its segment ftok(file, 2). The segment holds a 64-byte header (ring size,
 * read offset, write offset, as 32-bit host-order integers) followed by the ring's data. Semaphore 0
 * of the set is the ring lock (0 free, 1 taken); semaphore 1 marks the creator (2 while it lives).
 *
 * The reader (outside the toolkit) creates the ring with CxShMemCreate and moves the read offset; the
 * handler attaches with CxShMemOpen and moves the write offset under the ring lock. Every call returns
 * 0 or a negative code. A CxShMem is a plain value owned by its caller; the calls are not thread-safe
 * (the handler runs under the toolkit's API lock).
 */
#ifndef CX_SHMEM_H
#define CX_SHMEM_H

#include <cstdint>

enum {
  CX_SHMEM_HEADER_SIZE = 64,
  CX_SHMEM_MAX_IPCID = 122, /* "/tmp/" + IPCID must fit a 128-byte path buffer */
  CX_SHMEM_ERR_KEY = -250,  /* the anchor file is missing or the name is too long */
  CX_SHMEM_ERR_OPEN = -251,
  CX_SHMEM_ERR_CREATE = -252,
  CX_SHMEM_ERR_LOCK = -261,
  CX_SHMEM_ERR_UNLOCK = -262,
};

typedef struct CxShMem {
  int semId;  /* -1 when not attached */
  int shmId;  /* -1 when not attached */
  char *data; /* segment start + 64; NULL when not attached */
  int size;   /* bytes of ring data */
} CxShMem;

/* Attaches to an existing ring; the ring size is checked against the segment's real size. */
int CxShMemOpen(const char *name, CxShMem *ring);
/* Detaches the segment; the ring objects stay. */
int CxShMemClose(CxShMem *ring);
/* Waits for the ring lock to be free and takes it (with undo), in one operation. */
int CxShMemLock(CxShMem *ring);
int CxShMemUnlock(CxShMem *ring);

int CxShMemGetSize(const CxShMem *ring);
char *CxShMemGetAddress(const CxShMem *ring);
uint32_t CxShMemGetReadOffset(const CxShMem *ring);
uint32_t CxShMemGetWriteOffset(const CxShMem *ring);
void CxShMemSetReadOffset(CxShMem *ring, uint32_t offset);
void CxShMemSetWriteOffset(CxShMem *ring, uint32_t offset);

/* The reader's side: creates (or takes over) the ring with size bytes of data, mode 0600. */
int CxShMemCreate(const char *name, int size, CxShMem *ring);
/* True while the creator of the ring is alive. */
bool CxShMemCreatorAlive(const CxShMem *ring);
/* Detaches and removes the semaphore set and the segment; -1 when a removal fails. */
int CxShMemDestroy(CxShMem *ring);

#endif
