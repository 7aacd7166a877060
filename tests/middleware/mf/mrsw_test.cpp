// The multi-reader/single-writer lock: shared reading, writer preference, release by another thread.
#include "mw_mrsw.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Mrsw, ReadersShareWriterWaitsAndLaterReadersQueueBehindIt)
{
    MultiReaderSingleWriter lock;
    ASSERT_EQ(init_mrsw(&lock), 0);
    ASSERT_EQ(acquireread_mrsw(&lock), 0);
    ASSERT_EQ(acquireread_mrsw(&lock), 0); // a second reader enters at once

    std::atomic<int> step{0};
    std::thread writer([&] {
        acquirewrite_mrsw(&lock);
        step = 1;
        std::this_thread::sleep_for(50ms);
        step = 2;
        releasewrite_mrsw(&lock);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(step.load(), 0); // the writer waits for the readers inside

    std::atomic<int> seen_by_late_reader{-1};
    std::thread late_reader([&] {
        acquireread_mrsw(&lock);
        seen_by_late_reader = step.load();
        releaseread_mrsw(&lock);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(seen_by_late_reader.load(), -1); // queued behind the waiting writer

    // The first reader in is not the last one out: another thread releases the readers' hold.
    releaseread_mrsw(&lock);
    std::thread([&] { releaseread_mrsw(&lock); }).join();
    writer.join();
    late_reader.join();
    EXPECT_EQ(seen_by_late_reader.load(), 2);
    EXPECT_EQ(lock.read_count, 0u);
}

} // namespace
