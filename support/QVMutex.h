#pragma once
// An operating-system mutex with status results. Recursive: the owning thread may lock again
// and must unlock as often.
#include "platform/WinTypes.h"

namespace Quorvel {

// The system calls behind QVMutex, with its status results.
HANDLE createMutexHandle();
int waitForObjectStatus(HANDLE handle);  // 0, or QV_STS_WAIT_FAILED
int releaseMutexStatus(HANDLE handle);   // 0, or QV_STS_MUTEX_RELEASE_FAILED
int closeHandleStatus(HANDLE handle);    // 0, or QV_STS_HANDLE_CLOSE_FAILED

class QVMutex {
public:
    // Unnamed and not owned; the handle stays null when creation fails (every lock then fails).
    QVMutex();
    // Closes the handle if the owner has not.
    ~QVMutex();
    QVMutex(const QVMutex&) = delete;
    QVMutex& operator=(const QVMutex&) = delete;

    int lock();
    int unlock();
    // 0 when there is no handle; the handle is cleared either way.
    int close();

    bool isValid() const { return handle_ != nullptr; }

private:
    HANDLE handle_;
};

// Holds the mutex for a scope: unlocks on every way out, also by an exception.
class QVMutexLock {
public:
    explicit QVMutexLock(QVMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~QVMutexLock() { mutex_.unlock(); }
    QVMutexLock(const QVMutexLock&) = delete;
    QVMutexLock& operator=(const QVMutexLock&) = delete;

private:
    QVMutex& mutex_;
};

} // namespace Quorvel
