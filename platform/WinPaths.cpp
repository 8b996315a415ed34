/*
 * Builds the temporary folder path. Example: with TMPDIR unset, "/tmp/" needs 6 bytes; a 6-byte
 * buffer receives it and the call returns 5.
 */
#include "platform/WinPaths.h"

#include <cstdlib>
#include <cstring>
#include <string>

DWORD GetTempPathA(DWORD bufferLength, char* buffer)
{
    const char* env = std::getenv("TMPDIR");
    std::string path = (env && *env) ? env : "/tmp";
    if (path.back() != '/')
        path.push_back('/');
    if (buffer == nullptr || bufferLength < path.size() + 1)
        return static_cast<DWORD>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}
