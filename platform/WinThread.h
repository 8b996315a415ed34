#pragma once
// Win32-shaped threads over std::thread. A thread handle is waited on with WaitForSingleObject
// (signalled once the thread has ended) and closed with CloseHandle; closing it does not stop
// the thread.
//
// A thread keeps the library holding its start routine loaded, and counted by
// WinPlatform::moduleThreadCount, until the routine has returned: the platform lets go of it
// afterwards from its own code, before the handle is signalled, so unloading the library never
// takes away code that a thread still runs, even one nobody waits for.
#include "platform/Module.h"
#include "platform/WinHandle.h"
#include "platform/WinTypes.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x4;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Starts `start(parameter)` on a new thread and returns once that thread is running, with its
// identifier in *threadId when asked. Null on failure; suspended creation is not supported.
HANDLE CreateThread(void* securityAttributes, size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, DWORD* threadId);

// STILL_ACTIVE while the thread runs, then what its start routine returned.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// Priorities map onto the thread's nice value where the system allows it; a change the system
// refuses (raising without privilege) is ignored. GetThreadPriority reports the last priority
// that took effect.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

DWORD GetCurrentThreadId();

namespace WinPlatform {

// Threads started by CreateThread whose start routine lies in the module and that have not
// yet let go of it.
LONG moduleThreadCount(HMODULE module);

} // namespace WinPlatform
