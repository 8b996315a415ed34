/*
 * Wraps one unnamed Windows mutex object per QVMutex. The free functions make the system calls and
 * turn each boolean or wait result into 0 or a QV_STS_ status, so each class method is a single
 * forwarding call.
 */
#include "support/QVMutex.h"

#include "platform/WinSync.h"
#include "support/QVUtilException.h"

namespace Quorvel {

HANDLE createMutexHandle()
{
    // No security attributes, not initially owned and no name, so no other QVMutex or process can
    // open the same object.
    return CreateMutexA(nullptr, FALSE, nullptr);
}

int waitForObjectStatus(HANDLE handle)
{
    // A mutex left by a thread that ended still counts as acquired.
    const DWORD result = WaitForSingleObject(handle, INFINITE);
    // The wait is INFINITE, so a timeout cannot be returned; every result other than these two,
    // such as WAIT_FAILED, maps to the failure status.
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED ? 0 : QV_STS_WAIT_FAILED;
}

int releaseMutexStatus(HANDLE handle)
{
    return ReleaseMutex(handle) ? 0 : QV_STS_MUTEX_RELEASE_FAILED;
}

int closeHandleStatus(HANDLE handle)
{
    return CloseHandle(handle) ? 0 : QV_STS_HANDLE_CLOSE_FAILED;
}

QVMutex::QVMutex() : handle_(createMutexHandle()) {}

QVMutex::~QVMutex()
{
    close();
}

int QVMutex::lock()
{
    return waitForObjectStatus(handle_);
}

int QVMutex::unlock()
{
    return releaseMutexStatus(handle_);
}

int QVMutex::close()
{
    if (handle_ == nullptr)
        return 0;
    const int status = closeHandleStatus(handle_);
    handle_ = nullptr;
    return status;
}

} // namespace Quorvel
