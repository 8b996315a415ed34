#pragma once
// The integer 5/3 lifting steps. Sums wrap modulo 2^32 (decoded coefficients are outside data
// and may be anything); right shifts are arithmetic.
#include <cstddef>
#include <cstdint>

namespace Quorvel {

inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// s / 4 rounded to the nearest integer, ties to the even one.
inline int32_t roundQuarter(int32_t s)
{
    return (s >> 2) + ((s >> 1) & (s | (s >> 2)) & 1);
}

// t / 2 rounded to the nearest integer, ties to the even one.
inline int32_t roundHalf(int32_t t)
{
    return (t >> 1) + (t & (t >> 1) & 1);
}

// One-dimensional inverse transform, in place, of n samples at the given step: even positions
// hold low-pass, odd positions high-pass samples; whole-sample symmetric extension at both ends.
// One sample is left as it is.
void inverse53(int32_t* y, int n, ptrdiff_t step);
// The forward transform that inverse53 undoes exactly.
void forward53(int32_t* x, int n, ptrdiff_t step);

} // namespace Quorvel
