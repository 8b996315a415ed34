#pragma once
// Deterministic byte patterns for stream and container tests.
#include <cstdint>
#include <vector>

namespace QuorvelTest {

// n bytes, byte i = i * step + first (mod 256).
inline std::vector<uint8_t> patternBytes(uint32_t n, uint32_t step = 1, uint32_t first = 0)
{
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * step + first);
    return v;
}

} // namespace QuorvelTest
