/*
 * Implements critical sections as recursive pthread mutexes, and handle-based mutexes and events
 * as kernel objects whose wait method serves WaitForSingleObject. Each object keeps its state
 * under its own std::mutex and wakes waiters through a condition variable. The waitFor helper
 * turns a DWORD time-out into either an unbounded wait or a deadline wait. A section must be
 * initialised before use and deleted after its last use.
 */
#include "platform/WinSync.h"

#include "platform/WinError.h"
#include "platform/WinThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The recursive type lets the holding thread enter again; it must leave once for each entry.
void InitializeCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutex_lock(&section->mutex);
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    // TRUE only when the lock was taken, which includes a repeat by the thread that holds it.
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    pthread_mutex_destroy(&section->mutex);
}

namespace {

using Clock = std::chrono::steady_clock;

// Waits on `cv` until `ready()` holds or the time-out passes; true when ready.
template <class Ready>
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD milliseconds, Ready ready)
{
    if (milliseconds == INFINITE) {
        cv.wait(lock, ready);
        return true;
    }
    // The deadline is fixed once on the steady clock, so spurious wake-ups do not extend the wait.
    return cv.wait_until(lock, Clock::now() + std::chrono::milliseconds(milliseconds), ready);
}

class MutexObject : public WinPlatform::KernelObject {
public:
    explicit MutexObject(bool owned)
    {
        if (owned) {
            owner_ = GetCurrentThreadId();
            count_ = 1;
        }
    }

    // A repeat wait by the owner only adds to the count and never blocks. Any other thread waits
    // for the count to reach 0, then takes ownership with a count of 1.
    DWORD wait(DWORD milliseconds) override
    {
        const DWORD self = GetCurrentThreadId();
        std::unique_lock lock(mutex_);
        if (count_ > 0 && owner_ == self) {
            ++count_;
            return WAIT_OBJECT_0;
        }
        if (!waitFor(released_, lock, milliseconds, [this] { return count_ == 0; }))
            return WAIT_TIMEOUT;
        owner_ = self;
        count_ = 1;
        return WAIT_OBJECT_0;
    }

    // Returns false (reported as ERROR_NOT_OWNER) for a thread that does not own the mutex. A
    // waiter is woken only by the release that brings the count to 0, after the lock is dropped.
    bool release()
    {
        std::unique_lock lock(mutex_);
        if (count_ == 0 || owner_ != GetCurrentThreadId())
            return false;
        if (--count_ == 0) {
            owner_ = 0;
            lock.unlock();
            released_.notify_one();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    DWORD owner_ = 0;
    // The recursion depth; owner_ means something only while this is above 0.
    uint32_t count_ = 0;
};

class EventObject : public WinPlatform::KernelObject {
public:
    EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

    DWORD wait(DWORD milliseconds) override
    {
        std::unique_lock lock(mutex_);
        if (!waitFor(changed_, lock, milliseconds, [this] { return signalled_; }))
            return WAIT_TIMEOUT;
        // An auto-reset event clears the signal under the lock, so only one of several woken
        // waiters returns WAIT_OBJECT_0; the others wait again.
        if (!manualReset_)
            signalled_ = false;
        return WAIT_OBJECT_0;
    }

    void set()
    {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        // An auto-reset event releases one waiter; a manual one all of them.
        if (manualReset_)
            changed_.notify_all();
        else
            changed_.notify_one();
    }

    void reset()
    {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }

private:
    const bool manualReset_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;
};

} // namespace

HANDLE CreateMutexA(void*, BOOL initialOwner, LPCSTR)
{
    // The name is ignored, so each call makes a new mutex that is not shared.
    return WinPlatform::insertHandle(std::make_shared<MutexObject>(initialOwner != FALSE));
}

BOOL ReleaseMutex(HANDLE mutex)
{
    auto object = WinPlatform::lookupHandleAs<MutexObject>(mutex);
    if (!object)
        return FALSE;
    if (!object->release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR)
{
    return WinPlatform::insertHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event)
{
    auto object = WinPlatform::lookupHandleAs<EventObject>(event);
    if (!object)
        return FALSE;
    object->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    auto object = WinPlatform::lookupHandleAs<EventObject>(event);
    if (!object)
        return FALSE;
    object->reset();
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
