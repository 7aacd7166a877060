// The multi-reader/single-writer lock and the plain mutex calls of the middleware.
//
// Many readers may hold the lock together; a writer holds it alone. A writer that waits keeps new readers
// out (writer preference), so a stream of readers cannot starve it. The "readers inside" state is a
// binary semaphore rather than a mutex because the first reader takes it and the last reader, which may
// be another thread, gives it back.
//
// Ownership: the caller owns the MultiReaderSingleWriter (usually a static of its module) and initialises
// it once with init_mrsw before any thread uses it. Thread-safety: every operation may be called from any
// thread; a thread that holds the read lock must not ask for the write lock.
#ifndef MW_MRSW_H
#define MW_MRSW_H

#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>

typedef struct MultiReaderSingleWriter {
    pthread_mutex_t write_exclusive_mutex; // held by a writer for its whole access; passed by readers
    sem_t reading_mutex;                   // 0 while readers or a writer are inside, else 1
    pthread_mutex_t read_count_mutex;      // guards read_count
    uint32_t read_count;                   // readers inside
    uint32_t writer;                       // 1 while a writer is inside (informational)
} MultiReaderSingleWriter;

// Each returns 0, or -1 when a primitive fails (only init can fail in practice).
int init_mrsw(MultiReaderSingleWriter *lock);
int acquireread_mrsw(MultiReaderSingleWriter *lock);
int releaseread_mrsw(MultiReaderSingleWriter *lock);
int acquirewrite_mrsw(MultiReaderSingleWriter *lock);
int releasewrite_mrsw(MultiReaderSingleWriter *lock);

// Initialise (default attributes), lock and unlock a mutex; 0 or -1.
int lin_mutexinit(pthread_mutex_t *mutex);
int lin_mutexdown(pthread_mutex_t *mutex);
int lin_mutexup(pthread_mutex_t *mutex);

#endif
