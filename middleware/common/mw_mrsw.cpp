// The multi-reader/single-writer lock: a writer-preferring lock whose "readers inside" state is a binary
// semaphore, so the last reader out may release what the first reader in took.
#include "mw_mrsw.h"

#include <cerrno>

namespace {

// Waits on the semaphore, resuming after signals.
int sem_down(sem_t *sem)
{
    while (sem_wait(sem) != 0) {
        if (errno != EINTR)
            return -1;
    }
    return 0;
}

} // namespace

int lin_mutexinit(pthread_mutex_t *mutex) { return pthread_mutex_init(mutex, nullptr) == 0 ? 0 : -1; }

int lin_mutexdown(pthread_mutex_t *mutex) { return pthread_mutex_lock(mutex) == 0 ? 0 : -1; }

int lin_mutexup(pthread_mutex_t *mutex) { return pthread_mutex_unlock(mutex) == 0 ? 0 : -1; }

int init_mrsw(MultiReaderSingleWriter *lock)
{
    lock->read_count = 0;
    lock->writer = 0;
    if (lin_mutexinit(&lock->read_count_mutex) != 0 || lin_mutexinit(&lock->write_exclusive_mutex) != 0)
        return -1;
    return sem_init(&lock->reading_mutex, 0, 1) == 0 ? 0 : -1;
}

int acquireread_mrsw(MultiReaderSingleWriter *lock)
{
    // Passing through the writers' mutex makes a reader wait behind a writer that is inside or waiting.
    if (lin_mutexdown(&lock->write_exclusive_mutex) != 0)
        return -1;
    lin_mutexup(&lock->write_exclusive_mutex);

    if (lin_mutexdown(&lock->read_count_mutex) != 0)
        return -1;
    int rc = 0;
    if (lock->read_count == 0)
        rc = sem_down(&lock->reading_mutex);
    if (rc == 0)
        lock->read_count++;
    lin_mutexup(&lock->read_count_mutex);
    return rc;
}

int releaseread_mrsw(MultiReaderSingleWriter *lock)
{
    if (lin_mutexdown(&lock->read_count_mutex) != 0)
        return -1;
    int rc = 0;
    if (lock->read_count > 0 && --lock->read_count == 0)
        rc = sem_post(&lock->reading_mutex) == 0 ? 0 : -1;
    lin_mutexup(&lock->read_count_mutex);
    return rc;
}

int acquirewrite_mrsw(MultiReaderSingleWriter *lock)
{
    if (lin_mutexdown(&lock->write_exclusive_mutex) != 0)
        return -1;
    if (sem_down(&lock->reading_mutex) != 0) {
        lin_mutexup(&lock->write_exclusive_mutex);
        return -1;
    }
    lock->writer = 1;
    return 0;
}

int releasewrite_mrsw(MultiReaderSingleWriter *lock)
{
    lock->writer = 0;
    int rc = sem_post(&lock->reading_mutex) == 0 ? 0 : -1;
    lin_mutexup(&lock->write_exclusive_mutex);
    return rc;
}
