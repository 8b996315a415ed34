#pragma once
// Big-endian integers in memory and on byte streams, for the stored formats that fix that
// byte order (the format container, the Quiblet message list and document container).
#include "support/QVStream.h"

#include <cstdint>

namespace Quorvel {

// width is 1 to 8 bytes.
inline uint64_t loadBE(const uint8_t* bytes, unsigned width)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

inline void storeBE(uint8_t* bytes, uint64_t value, unsigned width)
{
    for (unsigned i = width; i-- > 0;) {
        bytes[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// True when all width bytes came; value is zero-extended.
inline bool readBE(QVStream* stream, uint64_t& value, unsigned width)
{
    uint8_t bytes[8];
    if (width == 0) {
        value = 0;
        return true;
    }
    if (stream->read(bytes, width) != width)
        return false;
    value = loadBE(bytes, width);
    return true;
}

inline bool writeBE(QVStream* stream, uint64_t value, unsigned width)
{
    uint8_t bytes[8];
    storeBE(bytes, value, width);
    return width == 0 || stream->write(bytes, width) == width;
}

} // namespace Quorvel
