#pragma once
// Kernel-object handles: every file, thread, mutex and event handle names an object in one
// process-wide table, so a stale or foreign handle fails cleanly instead of touching freed memory.
#include "platform/WinError.h"
#include "platform/WinTypes.h"

#include <memory>

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Closes the handle; the object lives on while a call that looked it up still runs.
BOOL CloseHandle(HANDLE handle);

// Waits for a mutex, an event or a thread; WAIT_FAILED (last error ERROR_INVALID_HANDLE) for
// anything else.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

namespace WinPlatform {

// The object behind a handle.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Default: not waitable.
    virtual DWORD wait(DWORD milliseconds);
};

HANDLE insertHandle(std::shared_ptr<KernelObject> object);
// The object of a live handle, or null (last error ERROR_INVALID_HANDLE).
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);

template <class T> std::shared_ptr<T> lookupHandleAs(HANDLE handle)
{
    auto object = std::dynamic_pointer_cast<T>(lookupHandle(handle));
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace WinPlatform
