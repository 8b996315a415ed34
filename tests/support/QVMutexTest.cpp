/*
 * Tests QVMutex, the handle helpers it is built on, and the atomic counter helpers. Each call
 * returns 0 on success or a specific QV_STS status code. The mutex is recursive and owned by the
 * thread that locked it: another thread's unlock fails, and the lock count must fall back to zero
 * before a second thread can take it.
 */
#include "support/QVMutex.h"

#include "support/AtomicCounter.h"
#include "support/QVUtilException.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Quorvel;

TEST(QVMutex, LockIsRecursiveAndOwned)
{
    QVMutex mutex;
    ASSERT_TRUE(mutex.isValid());
    EXPECT_EQ(mutex.lock(), 0);
    EXPECT_EQ(mutex.lock(), 0);
    // A thread that does not hold the lock gets QV_STS_MUTEX_RELEASE_FAILED, even while the owner
    // holds it twice.
    std::thread([&] { EXPECT_EQ(mutex.unlock(), QV_STS_MUTEX_RELEASE_FAILED) << "not the owner"; }).join();
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_EQ(mutex.unlock(), 0);
    EXPECT_EQ(mutex.unlock(), QV_STS_MUTEX_RELEASE_FAILED) << "unlocked as often as locked";
    std::thread([&] {
        EXPECT_EQ(mutex.lock(), 0);
        EXPECT_EQ(mutex.unlock(), 0);
    }).join();
}

TEST(QVMutex, CloseAndUseAfterClose)
{
    QVMutex mutex;
    EXPECT_EQ(mutex.close(), 0);
    EXPECT_FALSE(mutex.isValid());
    EXPECT_EQ(mutex.close(), 0) << "no handle";
    EXPECT_EQ(mutex.lock(), QV_STS_WAIT_FAILED);
    EXPECT_EQ(mutex.unlock(), QV_STS_MUTEX_RELEASE_FAILED);
}

TEST(QVMutex, HandleFunctionsReportStatuses)
{
    HANDLE handle = createMutexHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(waitForObjectStatus(handle), 0);
    EXPECT_EQ(releaseMutexStatus(handle), 0);
    EXPECT_EQ(closeHandleStatus(handle), 0);
    // Unlike QVMutex::close, the raw helper reports QV_STS_HANDLE_CLOSE_FAILED for a handle that
    // is already closed.
    EXPECT_EQ(closeHandleStatus(handle), QV_STS_HANDLE_CLOSE_FAILED);
    EXPECT_EQ(waitForObjectStatus(handle), QV_STS_WAIT_FAILED);
    EXPECT_EQ(releaseMutexStatus(handle), QV_STS_MUTEX_RELEASE_FAILED);
}

TEST(QVMutex, ExcludesOtherThreads)
{
    QVMutex mutex;
    int shared = 0; // guarded by the mutex only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_EQ(mutex.lock(), 0);
                ++shared;
                ASSERT_EQ(mutex.unlock(), 0);
            }
        });
    for (auto& t : threads)
        t.join();
    // Four threads times 2000 increments reach 8000 only if no increment was lost to an
    // overlapping lock.
    EXPECT_EQ(shared, 8000);
}

TEST(AtomicCounter, ValuesAndStatuses)
{
    int32_t count = 0;
    // The plain forms return status 0, while the Value forms return the new count: 0 to 1, then 2
    // returned, then 1, then 0 returned.
    EXPECT_EQ(atomicIncrement(&count), 0);
    EXPECT_EQ(atomicIncrementValue(&count), 2);
    EXPECT_EQ(atomicDecrement(&count), 0);
    EXPECT_EQ(atomicDecrementValue(&count), 0);
    EXPECT_EQ(count, 0);
}
