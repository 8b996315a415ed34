/*
 * inverse53 takes a rounded quarter of each even sample's odd neighbours back out, then adds half
 * of the restored evens to each odd sample; forward53 runs these steps in the opposite order with
 * opposite signs.
 */
#include "format/wavelet/Lifting53.h"

namespace Quorvel {

void inverse53(int32_t* y, int n, ptrdiff_t step)
{
    if (n < 2)
        return;
    auto at = [y, step](int i) -> int32_t& { return y[i * step]; };
    for (int i = 0; i < n; i += 2) {
        // Mirrored ends: position 0 uses position 1 on both sides, and a last even sample uses its
        // left neighbour twice.
        const int32_t left = i > 0 ? at(i - 1) : at(1);
        const int32_t right = i + 1 < n ? at(i + 1) : at(i - 1);
        at(i) = wrapSub(at(i), roundQuarter(wrapAdd(left, right)));
    }
    for (int i = 1; i < n; i += 2) {
        const int32_t right = i + 1 < n ? at(i + 1) : at(i - 1);
        at(i) = wrapAdd(at(i), roundHalf(wrapAdd(at(i - 1), right)));
    }
}

void forward53(int32_t* x, int n, ptrdiff_t step)
{
    if (n < 2)
        return;
    auto at = [x, step](int i) -> int32_t& { return x[i * step]; };
    for (int i = 1; i < n; i += 2) {
        const int32_t right = i + 1 < n ? at(i + 1) : at(i - 1);
        at(i) = wrapSub(at(i), roundHalf(wrapAdd(at(i - 1), right)));
    }
    for (int i = 0; i < n; i += 2) {
        const int32_t left = i > 0 ? at(i - 1) : at(1);
        const int32_t right = i + 1 < n ? at(i + 1) : at(i - 1);
        at(i) = wrapAdd(at(i), roundQuarter(wrapAdd(left, right)));
    }
}

} // namespace Quorvel
