/*
 * Tests the emulated synchronisation primitives: critical sections, mutexes, events and the
 * interlocked integer operations. Ownership is probed from a second thread through onOtherThread,
 * which joins before returning, so each probe ends before the main thread's next step. Recursion
 * is checked by taking a lock twice and releasing it one level at a time. Counters raised by
 * several threads check that no update is lost.
 */
#include "platform/WinSync.h"
#include "platform/WinThread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Runs `body` on another thread and waits for it.
template <class F> void onOtherThread(F body)
{
    // Joining at once keeps the lambda's by-reference captures valid, and orders the probe before
    // the caller's next line.
    std::thread(body).join();
}

} // namespace

// The main thread holds the section twice. Other threads stay out after the first Leave and get in
// only after the second.
TEST(WinSync, CriticalSectionIsRecursiveAndExclusive)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    onOtherThread([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); });
    LeaveCriticalSection(&section);
    onOtherThread([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); });
    LeaveCriticalSection(&section);
    onOtherThread([&] {
        ASSERT_TRUE(TryEnterCriticalSection(&section));
        LeaveCriticalSection(&section);
    });
    DeleteCriticalSection(&section);
}

// Trace of the recursion count: two waits give count 2, and a foreign ReleaseMutex fails with
// ERROR_NOT_OWNER. One release still leaves the mutex owned, the second frees it, and a third
// fails. After CloseHandle the handle is invalid for waits and releases alike.
TEST(WinSync, MutexIsOwnedAndRecursive)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    onOtherThread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(mutex)) << "only the owner releases";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    });
    EXPECT_TRUE(ReleaseMutex(mutex));
    onOtherThread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); });
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex)) << "released as often as taken";
    onOtherThread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex));
    });
    EXPECT_TRUE(CloseHandle(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
    EXPECT_FALSE(ReleaseMutex(mutex));
}

// Creating with bInitialOwner TRUE gives the creator one level of ownership, so exactly one
// release succeeds.
TEST(WinSync, MutexCreatedOwned)
{
    HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
    onOtherThread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); });
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

// Four threads each add 2000 under the mutex. Any lost update would leave shared below 8000.
TEST(WinSync, MutexExcludesOtherThreads)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    int shared = 0; // guarded by the mutex only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
                ++shared;
                ASSERT_TRUE(ReleaseMutex(mutex));
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared, 8000);
    CloseHandle(mutex);
}

// Auto-reset events are consumed by a successful wait, while manual-reset events stay signalled.
// For every kind, a SetEvent followed by ResetEvent leaves the event unsignalled.
TEST(WinSync, Events)
{
    const struct {
        BOOL manual;
        BOOL initial;
        DWORD firstWait;
        DWORD secondWait;
    } cases[] = {
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT}, // auto-reset: a wait consumes the signal
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        HANDLE event = CreateEventA(nullptr, c.manual, c.initial, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        EXPECT_TRUE(SetEvent(event));
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        CloseHandle(event);
    }
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The setter may run before or after the wait starts. The signal must be seen in both orders.
    std::thread setter([&] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(event);
    // A handle that has been closed must be refused by SetEvent.
    EXPECT_FALSE(SetEvent(event));
}

// Increment and Decrement return the new value, while Exchange, ExchangeAdd and CompareExchange
// return the old one. Trace: 5, 6, 5, then exchange to 9, then add 3 for 12. A compare with 7
// fails and leaves 12, and a compare with 12 stores 1.
TEST(WinSync, InterlockedOperations)
{
    volatile LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 7), 12) << "no match: unchanged";
    EXPECT_EQ(value, 12);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
    EXPECT_EQ(value, 1);
    value = INT32_MAX;
    EXPECT_EQ(InterlockedIncrement(&value), INT32_MIN) << "wraps as on Windows";

    // Four threads each run 10000 rounds of +1 +1 -1, so the total must be 4 × 10000 = 40000.
    volatile LONG counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                InterlockedIncrement(&counter);
                InterlockedIncrement(&counter);
                InterlockedDecrement(&counter);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}
