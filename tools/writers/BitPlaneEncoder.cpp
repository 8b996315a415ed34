/*
 * Turns the coefficients of one code block into coded bit planes, one band after another.
 * BandEncoder splits each coefficient into a magnitude and a sign, and codePlane then makes one
 * raster pass per plane, where plane p is bit 31 - p. A pass either feeds MQEncoder with contexts
 * from kBlockCodingContexts or writes plain bits through RawBitWriter. A flag grid records
 * significance, refinement and neighbour signs and carries over from plane to plane. Planes
 * therefore have to be coded in increasing order, which is the order encodeCodeBlock uses.
 */
#include "tools/writers/BitPlaneEncoder.h"

#include "format/wavelet/BlockCodingContexts.h"
#include "tools/writers/MQEncoder.h"

#include <algorithm>
#include <cstdlib>

namespace Quorvel {

namespace {

// Raw planes: bits packed most significant first, the last byte padded with 0-bits.
class RawBitWriter {
public:
    // Shifts the low bit in and pushes a byte after every eighth bit.
    void put(uint32_t bit)
    {
        current_ = static_cast<uint8_t>((current_ << 1) | (bit & 1));
        if (++count_ == 8) {
            bytes_.push_back(current_);
            current_ = 0;
            count_ = 0;
        }
    }
    // Left-aligns any partial byte. For example, bits 1, 0, 1 leave 0b101 with count 3, which is
    // shifted by 5 to give 0xA0. codePlane makes a new writer for each plane, so finish runs once
    // per writer.
    std::vector<uint8_t> finish()
    {
        if (count_)
            bytes_.push_back(static_cast<uint8_t>(current_ << (8 - count_)));
        return std::move(bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
    uint8_t current_ = 0;
    int count_ = 0;
};

class BandEncoder {
public:
    // The window bounds are inclusive. The flag grid has a two-cell border on every side (stride
    // is width + 4), so neighbour updates one step outside the block land in the border.
    // Coefficients are read as int64 so negating them cannot overflow.
    BandEncoder(const CodeBlockWindow& window, int subband, const int32_t* coefficients, ptrdiff_t rowStride)
        : width_(window.lastColumn - window.firstColumn + 1), height_(window.lastRow - window.firstRow + 1),
          stride_(width_ + 4), flags_(size_t(stride_) * size_t(height_ + 4), 0u),
          magnitude_(size_t(width_) * size_t(height_)), negative_(magnitude_.size()),
          significance_(significanceTableForSubband(subband))
    {
        for (int r = 0; r < height_; ++r) {
            for (int c = 0; c < width_; ++c) {
                const int64_t v = coefficients[(window.firstRow + r) * rowStride + window.firstColumn + c];
                magnitude_[size_t(r * width_ + c)] = uint32_t(v < 0 ? -v : v);
                negative_[size_t(r * width_ + c)] = v < 0 ? 1 : 0;
            }
        }
    }

    // The plane of the largest magnitude; 32 when every coefficient is zero.
    int topPlane() const
    {
        // The OR of all magnitudes has the same top bit as the largest one. For example, a largest
        // magnitude of 5 has bit 2 as its top bit, which is plane 29, because 31 - 29 = 2.
        uint32_t all = 0;
        for (uint32_t m : magnitude_)
            all |= m;
        if (all == 0)
            return 32;
        int plane = 0;
        while (!(all & (1u << (31 - plane))))
            ++plane;
        return plane;
    }

    EncodedPlane codePlane(int plane, bool raw)
    {
        EncodedPlane out;
        out.plane = plane;
        out.raw = raw;
        const uint32_t mask = 1u << (31 - plane);
        RawBitWriter bits;
        if (!raw)
            mq_.begin();
        for (int r = 0; r < height_; ++r) {
            for (int c = 0; c < width_; ++c) {
                // Row and column are offset by 2 into the bordered grid.
                uint32_t& f = flags_[size_t(r + 2) * size_t(stride_) + size_t(c + 2)];
                const size_t i = size_t(r * width_ + c);
                const uint32_t bit = (magnitude_[i] & mask) ? 1 : 0;
                // A coefficient that is already significant gets a refinement bit. The context
                // comes from its neighbour flags the first time and is 16 from then on, which is
                // why kFlagRefined is set afterwards.
                if (f & kFlagSignificant) {
                    if (raw) {
                        bits.put(bit);
                    } else {
                        const int cx = (f & kFlagRefined) ? 16 : kBlockCodingContexts.refinement[f & 0xFF];
                        mq_.encode(cx, int(bit));
                    }
                    f |= kFlagRefined;
                    continue;
                }
                // A coefficient that is not yet significant gets a significance bit. When that bit
                // is 1 it also gets a sign, coded as the sign XORed with the prediction for its
                // neighbour pattern.
                const uint32_t si = signIndex(f);
                const uint32_t signSymbol = negative_[i] ^ kBlockCodingContexts.signXor[si];
                if (raw) {
                    bits.put(bit);
                    if (bit)
                        bits.put(signSymbol);
                } else {
                    mq_.encode(significance_[f & 0xFF], int(bit));
                    if (bit)
                        mq_.encode(kBlockCodingContexts.signContext[si], int(signSymbol));
                }
                // Neighbours learn of the new significance within this same pass. Raw planes skip
                // the diagonal flags.
                if (bit)
                    becameSignificant(r, c, negative_[i], !raw);
            }
        }
        // The MQ coder is reused across planes, with begin called at the start of each coded
        // plane.
        out.bytes = raw ? bits.finish() : mq_.finish();
        return out;
    }

private:
    // Sets the coefficient's own significant flag. Each of its four direct neighbours is told
    // which side the significance lies on and whether it is positive. For example, the left
    // neighbour gets SigRight.
    void becameSignificant(int r, int c, uint8_t negative, bool diagonals)
    {
        auto at = [this](int row, int column) -> uint32_t& {
            return flags_[size_t(row + 2) * size_t(stride_) + size_t(column + 2)];
        };
        const bool positive = negative == 0;
        at(r, c) |= kFlagSignificant;
        at(r, c - 1) |= kFlagSigRight | (positive ? kFlagPosRight : 0u);
        at(r, c + 1) |= kFlagSigLeft | (positive ? kFlagPosLeft : 0u);
        at(r - 1, c) |= kFlagSigLower | (positive ? kFlagPosLower : 0u);
        at(r + 1, c) |= kFlagSigUpper | (positive ? kFlagPosUpper : 0u);
        if (diagonals) {
            at(r - 1, c - 1) |= kFlagSigLowerRight;
            at(r - 1, c + 1) |= kFlagSigLowerLeft;
            at(r + 1, c - 1) |= kFlagSigUpperRight;
            at(r + 1, c + 1) |= kFlagSigUpperLeft;
        }
    }

    int width_;
    int height_;
    int stride_;
    std::vector<uint32_t> flags_;
    std::vector<uint32_t> magnitude_;
    std::vector<uint8_t> negative_;
    const uint8_t* significance_;
    MQEncoder mq_;
};

} // namespace

// An empty window returns bandCount bands with no planes. For each band, the start plane is the
// top plane, lowered to any given startPlanes entry of 1 or more, and then raised to at least 1.
// An all-zero band has top plane 32, so no plane is coded unless startPlanes names an earlier one.
// For example, with top plane 29 and lastPlane 31, planes 29, 30 and 31 are coded.
std::vector<EncodedBand> encodeCodeBlock(const CodeBlockWindow& window, int subband,
                                         const int32_t* const* bandCoefficients, size_t bandCount,
                                         ptrdiff_t rowStride, const BitPlaneEncodeOptions& options)
{
    std::vector<EncodedBand> out(bandCount);
    if (window.isEmpty())
        return out;
    for (size_t b = 0; b < bandCount; ++b) {
        BandEncoder encoder(window, subband, bandCoefficients[b], rowStride);
        int start = encoder.topPlane();
        if (b < options.startPlanes.size() && options.startPlanes[b] >= 1)
            start = std::min(start, options.startPlanes[b]);
        // Plane 0 is the sign position and carries no magnitude.
        start = std::max(start, 1);
        // Bit p of rawPlanes picks raw coding for plane p.
        for (int p = start; p <= std::min(options.lastPlane, 31); ++p)
            out[b].planes.push_back(encoder.codePlane(p, (options.rawPlanes >> p) & 1));
    }
    return out;
}

} // namespace Quorvel
