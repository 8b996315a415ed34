/*
 * Answers the Win32 version query with a fixed NT-family record, after checking that the caller's
 * size field matches the structure.
 */
#include "platform/WinVersion.h"

#include "platform/WinError.h"

#include <cstring>

BOOL GetVersionExA(OSVERSIONINFOA* information)
{
    if (information == nullptr || information->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Zeroes the whole record, including the service-pack text, before the fixed fields go in, so
    // the size field must be written again afterwards.
    std::memset(information, 0, sizeof *information);
    information->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    // The NT line at the version its last release family carries.
    information->dwMajorVersion = 10;
    information->dwMinorVersion = 0;
    information->dwBuildNumber = 0;
    information->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}
