#pragma once
// One-dimensional synthesis of the older generation's floating-point 9/7 filter bank: a window
// of a level line from its low-pass and high-pass samples, by the four lifting steps, with
// whole-sample symmetric extension at the ends of the whole line only. Every lifted value is
// stored in single precision and formed in double precision from stored values, so a sample
// never depends on the window it was computed in.
#include <cstddef>
#include <cstdint>

namespace Quorvel {

struct OG2LiftingConstants {
    static constexpr float delta = 0.44350684f;
    static constexpr float gamma = 0.8829111f;
    static constexpr float beta = 0.052980117f;
    static constexpr float alpha = 1.5861344f;
};

// Whole-sample symmetric reflection of an index into 0 .. n - 1 (n >= 2).
inline int64_t og2Reflect(int64_t i, int64_t n)
{
    const int64_t period = 2 * (n - 1);
    i %= period;
    if (i < 0)
        i += period;
    return i >= n ? period - i : i;
}

// floor(a / 2) and ceil(a / 2) for any sign.
inline int64_t floorHalf(int64_t a) { return a >= 0 ? a / 2 : -((-a + 1) / 2); }
inline int64_t ceilHalf(int64_t a) { return a >= 0 ? (a + 1) / 2 : -((-a) / 2); }

// The first low-pass and high-pass samples a window starting at lo reads: max(el, 0) and
// max(eh, 0) with el = ceil((lo - 3) / 2), eh = ceil((lo - 5) / 2).
inline int64_t firstLowOf(int64_t lo) { return ceilHalf(lo - 3) > 0 ? ceilHalf(lo - 3) : 0; }
inline int64_t firstHighOf(int64_t lo) { return ceilHalf(lo - 5) > 0 ? ceilHalf(lo - 5) : 0; }

// out receives x[lo] .. x[hi]; low holds L[firstLowOf(lo)] onwards and high H[firstHighOf(lo)]
// onwards, consecutive samples `stride` floats apart; nL and nH are the whole line's counts.
// A line of one sample is passed through.
void inverseLift97(float* out, int64_t lo, int64_t hi, const float* low, const float* high, ptrdiff_t stride,
                   int64_t nL, int64_t nH);

// The same computed sample by sample from the definition, for tests of the fast form.
void inverseLift97Reference(float* out, int64_t lo, int64_t hi, const float* low, const float* high,
                            ptrdiff_t stride, int64_t nL, int64_t nH);

// Many columns at once: rows lo..hi of a level, each `width` samples, from rows of low-pass
// lines (first row firstLowOf(lo), `lowPitch` floats apart) and high-pass lines (first row
// firstHighOf(lo)). Row r of the result goes to out + (r - lo) * outPitch. Equal, sample for
// sample, to inverseLift97 run down each column.
void inverseLift97Rows(float* out, ptrdiff_t outPitch, int64_t lo, int64_t hi, const float* low, ptrdiff_t lowPitch,
                       const float* high, ptrdiff_t highPitch, int64_t width, int64_t nL, int64_t nH);

} // namespace Quorvel
