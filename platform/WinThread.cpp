/*
 * Runs Win32-style threads on detached std::threads, each paired with a ThreadObject that the
 * thread and its handle share. CreateThread blocks until the new thread has recorded its
 * identifier and starting nice value. When the start routine returns, the thread releases its
 * library reference, lowers the per-module count and only then marks the object done, which wakes
 * waiters. Priority calls turn Win32 levels into nice values relative to the thread's starting
 * value.
 */
#include "platform/WinThread.h"

#include "platform/WinError.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Every field is guarded by mutex; changed signals both the start handshake and the end.
class ThreadObject : public WinPlatform::KernelObject {
public:
    DWORD wait(DWORD milliseconds) override
    {
        std::unique_lock lock(mutex);
        auto ended = [this] { return done; };
        if (milliseconds == INFINITE)
            changed.wait(lock, ended);
        else if (!changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ended))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }

    std::mutex mutex;
    std::condition_variable changed;
    DWORD threadId = 0;
    bool started = false;
    bool done = false;
    // Stays STILL_ACTIVE until the start routine returns.
    DWORD exitCode = STILL_ACTIVE;
    int priority = THREAD_PRIORITY_NORMAL;
    int baseNice = 0; // the nice value the thread started with, which NORMAL stands for
};

// A sentinel outside every real offset, marking an unknown priority.
constexpr int kNotAPriority = -1000;

// Live threads by the module of their start routine. Never destroyed: detached threads may
// still end while the process exits.
struct ModuleThreads {
    std::mutex mutex;
    std::map<HMODULE, LONG> counts;
};

ModuleThreads& moduleThreads()
{
    static ModuleThreads* threads = new ModuleThreads;
    return *threads;
}

void countThread(HMODULE module, LONG change)
{
    ModuleThreads& threads = moduleThreads();
    std::lock_guard lock(threads.mutex);
    // A count that reaches zero is erased, so only modules with live threads stay in the map.
    if ((threads.counts[module] += change) == 0)
        threads.counts.erase(module);
}

// Nice offset from the thread's starting value for a Win32 priority.
int niceOffsetFor(int priority)
{
    // Example: a base nice of 0 with HIGHEST gives -10; IDLE and TIME_CRITICAL give +39 and -39,
    // which SetThreadPriority clamps to 19 and -20.
    switch (priority) {
    case THREAD_PRIORITY_IDLE: return 39; // clamped to the weakest nice value
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_NORMAL: return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -39;
    default: return kNotAPriority;
    }
}

} // namespace

DWORD GetCurrentThreadId()
{
    // The kernel thread identifier, fetched once per thread; setpriority uses it to target only
    // that thread.
    thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    DWORD* threadId)
{
    // Both cases fail with ERROR_INVALID_PARAMETER; failure here returns null, not
    // INVALID_HANDLE_VALUE.
    if (start == nullptr || (creationFlags & CREATE_SUSPENDED) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>();
    HMODULE module = nullptr;
    void* reference = WinPlatform::referenceModuleAt(reinterpret_cast<const void*>(start), &module);
    bool counted = false;
    try {
        countThread(module, 1);
        counted = true;
        // The lambda holds its own reference to the object, so the object outlives a closed
        // handle.
        std::thread([object, start, parameter, module, reference] {
            {
                std::lock_guard lock(object->mutex);
                object->threadId = GetCurrentThreadId();
                // getpriority can return -1 as a valid value, so errno is cleared first to tell an
                // error from it; after an error the base is taken as 0.
                errno = 0;
                const int nice = ::getpriority(PRIO_PROCESS, 0);
                object->baseNice = errno == 0 ? nice : 0;
                object->started = true;
            }
            object->changed.notify_all();
            const DWORD code = start(parameter);
            // Nothing of the start routine's library is left to run on this thread: it may go.
            WinPlatform::releaseModule(reference);
            countThread(module, -1);
            {
                // done is set only after the library reference and count are released, so a waiter
                // that sees the handle signalled also sees the module free.
                std::lock_guard lock(object->mutex);
                object->exitCode = code;
                object->done = true;
            }
            object->changed.notify_all();
        }).detach();
    } catch (...) {
        // Starting the thread can throw; the count and library reference taken above are undone.
        if (counted)
            countThread(module, -1);
        WinPlatform::releaseModule(reference);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The handshake: the identifier (and a priority change) must refer to the running thread.
    std::unique_lock lock(object->mutex);
    object->changed.wait(lock, [&object] { return object->started; });
    if (threadId)
        *threadId = object->threadId;
    lock.unlock();
    // The handle is created only after the thread runs, so a thread that failed to start never
    // gets one.
    return WinPlatform::insertHandle(object);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode)
{
    auto object = WinPlatform::lookupHandleAs<ThreadObject>(thread);
    if (!object)
        return FALSE;
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(object->mutex);
    *exitCode = object->exitCode;
    return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority)
{
    auto object = WinPlatform::lookupHandleAs<ThreadObject>(thread);
    if (!object)
        return FALSE;
    const int offset = niceOffsetFor(priority);
    if (offset == kNotAPriority) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Held while the system call runs: a thread that has not ended cannot give its identifier
    // away to a new thread meanwhile.
    std::lock_guard lock(object->mutex);
    const int nice = std::clamp(object->baseNice + offset, -20, 19);
    // An ended thread is skipped, and a refused setpriority leaves priority unchanged; either way
    // the call returns TRUE.
    if (!object->done && ::setpriority(PRIO_PROCESS, static_cast<id_t>(object->threadId), nice) == 0)
        object->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread)
{
    auto object = WinPlatform::lookupHandleAs<ThreadObject>(thread);
    if (!object)
        return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard lock(object->mutex);
    return object->priority;
}

namespace WinPlatform {

LONG moduleThreadCount(HMODULE module)
{
    ModuleThreads& threads = moduleThreads();
    std::lock_guard lock(threads.mutex);
    const auto found = threads.counts.find(module);
    // 0 for a module with no live thread.
    return found == threads.counts.end() ? 0 : found->second;
}

} // namespace WinPlatform
