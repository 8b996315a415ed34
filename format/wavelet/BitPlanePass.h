#pragma once
// The per-plane kernels of the block decoder: one raster pass over a code block's window. The
// flag words sit in an array with a border of two words on every side, so neighbour updates
// need no bounds tests. Coefficients are in sign-magnitude form while decoding.
#include "format/wavelet/BlockCodingContexts.h"

#include <cstddef>
#include <cstdint>

namespace Quorvel {

constexpr uint32_t kSignBit = 0x80000000u;

// Marks a coefficient that just became significant with sign `negative` on itself and its
// neighbours; `diagonals` is false for raw passes, which update the four direct neighbours only.
inline void markSignificant(uint32_t* fp, ptrdiff_t stride, uint32_t negative, bool diagonals)
{
    static_assert(kFlagPosRight == 1u << 10 && kFlagPosLeft == 1u << 11 && kFlagPosUpper == 1u << 12 &&
                  kFlagPosLower == 1u << 13);
    const uint32_t positive = negative ^ 1u;
    fp[0] |= kFlagSignificant;
    fp[-1] |= kFlagSigRight | (positive << 10);   // its left neighbour sees it on the right
    fp[1] |= kFlagSigLeft | (positive << 11);
    fp[-stride] |= kFlagSigLower | (positive << 13);
    fp[stride] |= kFlagSigUpper | (positive << 12);
    if (diagonals) {
        fp[-stride - 1] |= kFlagSigLowerRight;
        fp[-stride + 1] |= kFlagSigLowerLeft;
        fp[stride - 1] |= kFlagSigUpperRight;
        fp[stride + 1] |= kFlagSigUpperLeft;
    }
}

// One MQ-coded plane, the reference form of decodeMQPassFast: one decision after the other
// through `Decoder` (MQDecoder or the bit-serial MQDecoderReference).
template <class Decoder>
void decodeMQPass(Decoder& decoder, uint32_t* flags, ptrdiff_t flagStride, uint32_t* coefficients,
                  ptrdiff_t coefficientStride, int width, int height, uint32_t mask,
                  const uint8_t* significanceTable)
{
    Decoder& mq = decoder;
    const uint8_t* refinementTable = kBlockCodingContexts.refinement;
    const uint8_t* signContext = kBlockCodingContexts.signContext;
    const uint8_t* signXor = kBlockCodingContexts.signXor;
    for (int r = 0; r < height; ++r) {
        uint32_t* fp = flags + r * flagStride;
        uint32_t* cp = coefficients + r * coefficientStride;
        for (int c = 0; c < width; ++c, ++fp, ++cp) {
            const uint32_t f = *fp;
            if (f & kFlagSignificant) {
                const int cx = (f & kFlagRefined) ? int(kRefinementLater) : refinementTable[f & 0xFF];
                *fp = f | kFlagRefined;
                if (mq.decodeBit(cx))
                    *cp |= mask;
            } else if (mq.decodeBit(significanceTable[f & 0xFF])) {
                const uint32_t si = signIndex(f);
                const uint32_t negative = uint32_t(mq.decodeBit(signContext[si])) ^ signXor[si];
                *cp |= mask | (negative << 31);
                markSignificant(fp, flagStride, negative, true);
            }
        }
    }
}

// Bits of a raw plane, most significant bit of each byte first. Past the segment's end it reads
// 0-bits: a short segment leaves the remaining coefficients unchanged.
class RawBitReader {
public:
    RawBitReader(const uint8_t* data, size_t length) : ptr_(data), end_(data + (data ? length : 0)) {}

    uint32_t bit()
    {
        if (left_ == 0) {
            if (ptr_ >= end_)
                return 0;
            current_ = *ptr_++;
            left_ = 8;
        }
        --left_;
        return (current_ >> left_) & 1u;
    }

private:
    const uint8_t* ptr_;
    const uint8_t* end_;
    uint32_t current_ = 0;
    int left_ = 0;
};

// One raw plane: bits taken as they come; the sign bit is predicted as in MQ planes.
inline void decodeRawPass(RawBitReader& bits, uint32_t* flags, ptrdiff_t flagStride, uint32_t* coefficients,
                          ptrdiff_t coefficientStride, int width, int height, uint32_t mask)
{
    const uint8_t* signXor = kBlockCodingContexts.signXor;
    for (int r = 0; r < height; ++r) {
        uint32_t* fp = flags + r * flagStride;
        uint32_t* cp = coefficients + r * coefficientStride;
        for (int c = 0; c < width; ++c, ++fp, ++cp) {
            const uint32_t f = *fp;
            if (f & kFlagSignificant) {
                *fp = f | kFlagRefined;
                if (bits.bit())
                    *cp |= mask;
            } else if (bits.bit()) {
                const uint32_t negative = bits.bit() ^ signXor[signIndex(f)];
                *cp |= mask | (negative << 31);
                markSignificant(fp, flagStride, negative, false);
            }
        }
    }
}

} // namespace Quorvel
