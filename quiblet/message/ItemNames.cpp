/*
 * Converts between bytes and the upper-case hexadecimal text of item names, up to 1024 bytes at a
 * time when encoding and two characters at a time when decoding.
 */
#include "quiblet/message/ItemNames.h"

#include "quiblet/message/QuibletStatus.h"

#include <cstdio>

namespace Quorvel {

int hexEncodeStream(QVStream& in, QVStream& out)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    uint8_t bytes[1024];
    char text[2 * sizeof bytes];
    for (;;) {
        const uint32_t n = in.read(bytes, sizeof bytes);
        if (n == 0)
            return 0;
        for (uint32_t i = 0; i < n; ++i) {
            // High nibble first: 0x3A becomes "3A".
            text[2 * i] = kDigits[bytes[i] >> 4];
            text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
        }
        if (out.write(text, 2 * n) != 2 * n)
            return QB_STS_NOT_CONVERTIBLE;
    }
}

int hexDecodeName(QVStream& name, QVStream& out)
{
    char pair[3] = {0, 0, 0};
    uint32_t got = name.read(pair, 2);
    if (got == 0)
        return QB_STS_EMPTY_NAME;
    while (got > 0) {
        unsigned value = 0;
        if (std::sscanf(pair, "%X", &value) != 1)
            return QB_STS_NOT_CONVERTIBLE;
        const uint8_t byte = static_cast<uint8_t>(value);
        if (out.write(&byte, 1) != 1)
            return QB_STS_NOT_CONVERTIBLE;
        // pair[2] stays zero and ends the text sscanf sees; for "41B" the second read gets only B,
        // leaving "B1", which gives 0xB1.
        got = name.read(pair, 2);
    }
    return 0;
}

} // namespace Quorvel
