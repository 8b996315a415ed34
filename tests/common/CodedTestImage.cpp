/*
 * Builds deterministic test images, their coded form, and the samples a decoder should return.
 * makeTestPixels fills the planes from the record's size, band count, range and a seed;
 * encodeTestImage runs them through the writer's forward transform and subband encoder into a
 * memory block source. expectedAtLevel recomputes the reference result per band with analyse53, or
 * for a negative level by placing the analysed subbands in a larger layout and synthesising it,
 * then undoes black separation for CMYK and clamps.
 */
#include "tests/common/CodedTestImage.h"

#include "format/wavelet/ColourStep.h"
#include "format/wavelet/WaveletReference.h"
#include "tools/writers/ForwardColour.h"
#include "tools/writers/SubbandEncoder.h"
#include "tools/writers/WaveletAnalysis.h"

#include <algorithm>
#include <cmath>

namespace Quorvel {

BandPlanes makeTestPixels(const OG3ImageInfoRecord& record, uint32_t seed)
{
    const uint32_t w = record.width, h = record.height;
    const int64_t lo = record.sampleMin, hi = record.sampleMax;
    const int64_t span = hi - lo + 1;
    // A 64-bit linear congruential step returning the upper 31 bits, so one seed always gives the
    // same image.
    uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
    auto random = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    };
    BandPlanes bands(record.bandCount, std::vector<int32_t>(size_t(w) * h));
    for (size_t b = 0; b < bands.size(); ++b) {
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                // A smooth ramp, a hard edge, a ripple and a little noise, different per band.
                double v = 0.35 * double(x + 2 * y + 17 * b) / double(w + 2 * h + 1);
                // The hard edge: the band number tilts where it falls, so each band's edge
                // differs.
                v += (x * (b + 1) > w / 2 + y / 3) ? 0.3 : 0.0;
                v += 0.15 * std::sin(double(x) * 0.7 + double(y) * 0.3 + double(b));
                v += 0.2 * double(random() % 1000) / 1000.0;
                // The ripple can take v below 0 and the band term above 1, so s may leave the
                // range before the clamp. Example: range 0..255, span 256, v = 0.5 gives s = 128.
                int64_t s = lo + int64_t(v / 1.0 * double(span));
                s = std::clamp<int64_t>(s, lo, hi);
                bands[b][size_t(y) * w + x] = int32_t(s);
            }
        }
    }
    // The range's ends appear somewhere, so that clamping is exercised.
    if (!bands.empty() && w * h >= 2) {
        // Skipped for a single sample, where both writes would hit the same place.
        bands[0][0] = int32_t(lo);
        bands[0][size_t(w) * h - 1] = int32_t(hi);
    }
    return bands;
}

std::unique_ptr<MemoryBlockSource> encodeTestImage(const OG3ImageInfoRecord& record, const BandPlanes& pixels,
                                                   const BitPlaneEncodeOptions& options)
{
    auto source = std::make_unique<MemoryBlockSource>(&record);
    const auto subbands = forwardTransformImage(record, pixels);
    for (const CodedPiece& piece : encodeSubbands(record, subbands, options))
        source->put(piece.key, piece.plane.bytes, piece.plane.raw);
    return source;
}

BandPlanes expectedAtLevel(const OG3ImageInfoRecord& record, const BandPlanes& pixels, int level, uint32_t& width,
                           uint32_t& height)
{
    BandPlanes stored = pixels;
    // Colour code 11 with four bands is treated as CMYK; with parameterB 16 black is separated in
    // the copy before analysis.
    const bool cmyk = record.colourCode == 11 && stored.size() == 4;
    if (cmyk && record.parameterB == 16) {
        int32_t* rows[] = {stored[0].data(), stored[1].data(), stored[2].data(), stored[3].data()};
        separateBlack(rows, stored[0].size());
    }
    BandPlanes out;
    for (const auto& band : stored) {
        // A level of 0 or more gives the low band after that many analysis steps; its size is
        // returned.
        if (level >= 0) {
            const auto planes = analyse53(band.data(), record.width, record.height, ptrdiff_t(record.width), level);
            width = planes[0].width;
            height = planes[0].height;
            out.push_back(planes[0].samples);
        } else {
            // Each extra level doubles the size (level -1 of 100 x 80 gives 200 x 160); the stored
            // subbands fill the first slots of a layout with levelCount - level levels.
            const int extra = -level;
            const int levels = record.levelCount + extra;
            width = record.width << extra;
            height = record.height << extra;
            auto planes = makeSubbandLayout(width, height, levels);
            const auto own = analyse53(band.data(), record.width, record.height, ptrdiff_t(record.width),
                                       record.levelCount);
            for (size_t s = 0; s < own.size(); ++s)
                planes[s] = own[s];
            out.push_back(synthesiseReference(planes, width, height, levels, levels));
        }
    }
    if (cmyk) {
        // The maximum is sampleMax cut to the data type's width: eight bits for type 5, sixteen
        // otherwise.
        const int32_t maximum = record.dataType == 5 ? int32_t(uint8_t(record.sampleMax))
                                                     : int32_t(uint16_t(record.sampleMax));
        int32_t* rows[] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        undoBlackSeparation(rows, int32_t(width), int32_t(height), ptrdiff_t(width), record.sampleMin, maximum,
                            record.parameterB == 16);
    }
    // Clamping comes after black separation is undone, so restored values also stay in range.
    for (auto& band : out)
        for (int32_t& v : band)
            v = std::clamp(v, record.sampleMin, record.sampleMax);
    return out;
}

} // namespace Quorvel
