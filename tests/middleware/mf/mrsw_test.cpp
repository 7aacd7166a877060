// The multi-reader/single-writer lock: shared reading, writer preference, release by another thread. Who
// waits is seen blocked in the kernel, not guessed from a pause.
#include "mw_mrsw.h"
#include "../common/task_syscall.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The /proc directory of a thread of this process, once the thread has stored its id.
std::string task_of(const std::atomic<pid_t> &tid)
{
    while (tid.load() == 0)
        std::this_thread::yield();
    return "/proc/self/task/" + std::to_string(tid.load());
}

TEST(Mrsw, ReadersShareWriterWaitsAndLaterReadersQueueBehindIt)
{
    MultiReaderSingleWriter lock;
    ASSERT_EQ(init_mrsw(&lock), 0);
    ASSERT_EQ(acquireread_mrsw(&lock), 0);
    ASSERT_EQ(acquireread_mrsw(&lock), 0); // a second reader enters at once

    std::atomic<int> step{0};
    std::atomic<pid_t> writer_tid{0};
    std::thread writer([&] {
        writer_tid = gettid();
        acquirewrite_mrsw(&lock);
        step = 1;
        std::this_thread::sleep_for(50ms);
        step = 2;
        releasewrite_mrsw(&lock);
    });
    // The writer waits for the readers inside: it is seen blocked, not yet past the lock.
    EXPECT_TRUE(sleeps_in(task_of(writer_tid), SYS_futex, [&] { return step.load() != 0; }));
    EXPECT_EQ(step.load(), 0);

    std::atomic<int> seen_by_late_reader{-1};
    std::atomic<pid_t> late_tid{0};
    std::thread late_reader([&] {
        late_tid = gettid();
        acquireread_mrsw(&lock);
        seen_by_late_reader = step.load();
        releaseread_mrsw(&lock);
    });
    // Queued behind the waiting writer: blocked too, though readers are inside.
    EXPECT_TRUE(sleeps_in(task_of(late_tid), SYS_futex, [&] { return seen_by_late_reader.load() != -1; }));
    EXPECT_EQ(seen_by_late_reader.load(), -1);

    // The first reader in is not the last one out: another thread releases the readers' hold.
    releaseread_mrsw(&lock);
    std::thread([&] { releaseread_mrsw(&lock); }).join();
    writer.join();
    late_reader.join();
    EXPECT_EQ(seen_by_late_reader.load(), 2);
    EXPECT_EQ(lock.read_count, 0u);
}

} // namespace
