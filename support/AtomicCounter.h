#pragma once
// Interlocked 32-bit counters behind COM reference counts, live-object and lock counts and
// counted pointers.
#include "platform/WinSync.h"

#include <cstdint>

namespace Quorvel {

// Return status 0 (the operations cannot fail here).
inline int atomicIncrement(int32_t* count)
{
    InterlockedIncrement(count);
    return 0;
}

inline int atomicDecrement(int32_t* count)
{
    InterlockedDecrement(count);
    return 0;
}

// The new value.
inline int32_t atomicIncrementValue(int32_t* count)
{
    return InterlockedIncrement(count);
}

// The new value: the caller that sees 0 is the last sharer.
inline int32_t atomicDecrementValue(int32_t* count)
{
    return InterlockedDecrement(count);
}

} // namespace Quorvel
