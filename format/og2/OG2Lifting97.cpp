#include "format/og2/OG2Lifting97.h"

#include <algorithm>
#include <vector>

namespace Quorvel {

namespace {

using K = OG2LiftingConstants;

// Reach of the four steps around a window: stage-0 samples from lo - 4 to hi + 4.
constexpr int64_t kReach = 4;

inline float liftStep(float centre, double c, float before, float after)
{
    return float(double(centre) + c * (double(before) + double(after)));
}

// The four steps over an extended line held at x[first .. last] (buffer index i - first):
// each step updates its parity where both neighbours lie in the buffer.
template <typename Line>
void liftLine(Line& x, int64_t first, int64_t last)
{
    const double coefficients[4] = {-double(K::delta), -double(K::gamma), double(K::beta), double(K::alpha)};
    for (int step = 0; step < 4; ++step) {
        const int64_t parity = step % 2 == 0 ? 0 : 1;   // low-pass samples sit at even positions
        int64_t i = first + 1;
        if (((i % 2) + 2) % 2 != parity)
            ++i;
        for (; i + 1 <= last; i += 2)
            x.update(i - first, coefficients[step]);
    }
}

thread_local std::vector<float> scratch;

} // namespace

void inverseLift97(float* out, int64_t lo, int64_t hi, const float* low, const float* high, ptrdiff_t stride,
                   int64_t nL, int64_t nH)
{
    const int64_t n = nL + nH;
    if (hi < lo)
        return;
    if (n == 1) {
        out[0] = low[0];
        return;
    }
    const int64_t l0 = firstLowOf(lo), h0 = firstHighOf(lo);
    // Samples the window never needs may lie outside what the caller holds: they stay zero.
    const int64_t lastHeld = floorHalf(hi + 3);
    const int64_t first = lo - kReach, last = hi + kReach;
    // The extended line split into its even (low-pass) and odd (high-pass) positions, so that
    // each step runs over consecutive floats.
    const int64_t kL0 = ceilHalf(first), kL1 = floorHalf(last);
    const int64_t kH0 = ceilHalf(first - 1), kH1 = floorHalf(last - 1);
    scratch.resize(size_t((kL1 - kL0 + 1) + (kH1 - kH0 + 1)));
    float* L = scratch.data();
    float* H = L + (kL1 - kL0 + 1);
    for (int64_t k = kL0; k <= kL1; ++k) {
        const int64_t i = 2 * k;
        const int64_t r = (i >= 0 && i < n) ? i : og2Reflect(i, n);
        const int64_t held = r / 2;
        L[k - kL0] = held >= l0 && held <= lastHeld ? low[(held - l0) * stride] : 0.0f;
    }
    for (int64_t k = kH0; k <= kH1; ++k) {
        const int64_t i = 2 * k + 1;
        const int64_t r = (i >= 0 && i < n) ? i : og2Reflect(i, n);
        const int64_t held = r / 2;
        H[k - kH0] = held >= h0 && held <= lastHeld ? high[(held - h0) * stride] : 0.0f;
    }
    // Even position 2k reads odd neighbours H[k - 1] and H[k]; odd position 2k + 1 reads L[k]
    // and L[k + 1]. Each step covers the positions whose neighbours lie in the extended line.
    const double cDelta = -double(K::delta), cGamma = -double(K::gamma), cBeta = double(K::beta),
                 cAlpha = double(K::alpha);
    const int64_t evenFrom = std::max(kL0, kH0 + 1), evenTo = std::min(kL1, kH1);
    const int64_t oddFrom = std::max(kH0, kL0), oddTo = std::min(kH1, kL1 - 1);
    float* Le = L - kL0;
    float* He = H - kH0;
    for (int64_t k = evenFrom; k <= evenTo; ++k)
        Le[k] = liftStep(Le[k], cDelta, He[k - 1], He[k]);
    for (int64_t k = oddFrom; k <= oddTo; ++k)
        He[k] = liftStep(He[k], cGamma, Le[k], Le[k + 1]);
    for (int64_t k = evenFrom; k <= evenTo; ++k)
        Le[k] = liftStep(Le[k], cBeta, He[k - 1], He[k]);
    for (int64_t k = oddFrom; k <= oddTo; ++k)
        He[k] = liftStep(He[k], cAlpha, Le[k], Le[k + 1]);
    int64_t i = lo;
    if (i % 2 != 0) {
        out[0] = He[(i - 1) / 2];
        ++i;
    }
    for (; i + 1 <= hi; i += 2) {
        out[i - lo] = Le[i / 2];
        out[i - lo + 1] = He[i / 2];
    }
    if (i == hi)
        out[i - lo] = Le[i / 2];
}

void inverseLift97Reference(float* out, int64_t lo, int64_t hi, const float* low, const float* high,
                            ptrdiff_t stride, int64_t nL, int64_t nH)
{
    const int64_t n = nL + nH;
    if (n == 1) {
        out[0] = low[0];
        return;
    }
    const int64_t l0 = firstLowOf(lo), h0 = firstHighOf(lo);
    // value(stage, i): the line after `stage` lifting steps, at the reflected position i.
    struct Eval {
        const float* low;
        const float* high;
        ptrdiff_t stride;
        int64_t n, l0, h0;
        float value(int stage, int64_t i) const
        {
            i = og2Reflect(i, n);
            if (stage == 0)
                return i % 2 == 0 ? low[(i / 2 - l0) * stride] : high[(i / 2 - h0) * stride];
            const double c[4] = {-double(K::delta), -double(K::gamma), double(K::beta), double(K::alpha)};
            const int64_t parity = (stage - 1) % 2;
            if (i % 2 != parity)
                return value(stage - 1, i);
            return liftStep(value(stage - 1, i), c[stage - 1], value(stage - 1, i - 1), value(stage - 1, i + 1));
        }
    } eval{low, high, stride, n, l0, h0};
    for (int64_t i = lo; i <= hi; ++i)
        out[i - lo] = eval.value(4, i);
}

namespace {

// Rows of an extended block of lines, updated a whole row at a time.
struct RowLines {
    std::vector<float*> rows;
    int64_t width;
    void update(int64_t i, double c)
    {
        float* centre = rows[size_t(i)];
        const float* before = rows[size_t(i - 1)];
        const float* after = rows[size_t(i + 1)];
        for (int64_t x = 0; x < width; ++x)
            centre[x] = liftStep(centre[x], c, before[x], after[x]);
    }
};

thread_local std::vector<float> rowScratch;

} // namespace

void inverseLift97Rows(float* out, ptrdiff_t outPitch, int64_t lo, int64_t hi, const float* low, ptrdiff_t lowPitch,
                       const float* high, ptrdiff_t highPitch, int64_t width, int64_t nL, int64_t nH)
{
    const int64_t n = nL + nH;
    if (hi < lo || width <= 0)
        return;
    if (n == 1) {
        std::copy(low, low + width, out);
        return;
    }
    const int64_t l0 = firstLowOf(lo), h0 = firstHighOf(lo);
    const int64_t first = lo - kReach, last = hi + kReach;
    const int64_t count = last - first + 1;
    const int64_t lastHeld = floorHalf(hi + 3);
    // Each extended position gets its own row copy: in-place updates then never alias.
    rowScratch.resize(size_t(count * width));
    RowLines lines{std::vector<float*>(size_t(count)), width};
    for (int64_t i = first; i <= last; ++i) {
        const int64_t r = og2Reflect(i, n);
        float* row = rowScratch.data() + (i - first) * width;
        lines.rows[size_t(i - first)] = row;
        const int64_t k = r / 2;
        const float* source = nullptr;
        if (r % 2 == 0) {
            if (k >= l0 && k <= lastHeld)
                source = low + (k - l0) * lowPitch;
        } else if (k >= h0 && k <= lastHeld) {
            source = high + (k - h0) * highPitch;
        }
        if (source)
            std::copy(source, source + width, row);
        else
            std::fill(row, row + width, 0.0f);
    }
    liftLine(lines, first, last);
    for (int64_t i = lo; i <= hi; ++i)
        std::copy(lines.rows[size_t(i - first)], lines.rows[size_t(i - first)] + width, out + (i - lo) * outPitch);
}

} // namespace Quorvel
