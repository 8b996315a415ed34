#pragma once
#include "platform/WinTypes.h"

// The classic path-length limit that callers size their buffers by.
constexpr DWORD MAX_PATH = 260;

// The temporary folder: $TMPDIR, else /tmp, always with a trailing '/'. Returns the length
// written without the NUL, or the size needed (with the NUL) when the buffer is too small.
DWORD GetTempPathA(DWORD bufferLength, char* buffer);
