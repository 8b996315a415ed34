#pragma once
#include "platform/WinTypes.h"

// The calling thread's last Win32 error, set by the file, thread and synchronisation calls.
DWORD GetLastError();
void SetLastError(DWORD error);

// Maps an errno value onto the nearest Win32 error code.
DWORD Win32ErrorFromErrno(int error);
