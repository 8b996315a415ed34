/*
 * Keeps a per-thread last error code and maps errno values to Win32 error codes.
 */
#include "platform/WinError.h"

#include <cerrno>

namespace {
// Each thread starts at zero and sees only its own errors.
thread_local DWORD lastError = 0;
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}

DWORD Win32ErrorFromErrno(int error)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EINVAL:
    case EOVERFLOW:
        return ERROR_INVALID_PARAMETER;
    // Any errno not listed above, such as EIO, becomes a general failure.
    default:
        return ERROR_GEN_FAILURE;
    }
}
