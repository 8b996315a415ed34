/*
 * forwardTransformImage takes one pixel plane per band and separates black for CMYK with transform
 * 16. It then runs a 5/3 wavelet analysis on each band. For each subband it applies the forward
 * colour transform across the bands, and on subband 0 alone it also subtracts the level shift.
 * encodeSubbands then walks each subband and each of its code blocks and encodes the block across
 * all bands together. It gives one CodedPiece per coded bit plane, keyed by block, band, subband
 * and plane.
 */
#include "tools/writers/SubbandEncoder.h"

#include "format/og3/OG3ImageInfoRecord.h"
#include "format/wavelet/CodeBlockGeometry.h"
#include "format/wavelet/ColourStep.h"
#include "tools/writers/ForwardColour.h"
#include "tools/writers/WaveletAnalysis.h"

namespace Quorvel {

std::vector<std::vector<SubbandPlane>> forwardTransformImage(const OG3ImageInfoRecord& record,
                                                             std::vector<std::vector<int32_t>> bandPixels)
{
    const size_t count = size_t(record.width) * record.height;
    // Black separation works on all four planes at once, before the wavelet, and only for colour
    // code 11 with transform 16.
    if (record.colourCode == 11 && record.parameterB == 16 && bandPixels.size() >= 4) {
        int32_t* rows[] = {bandPixels[0].data(), bandPixels[1].data(), bandPixels[2].data(), bandPixels[3].data()};
        separateBlack(rows, count);
    }
    std::vector<std::vector<SubbandPlane>> bands;
    for (const std::vector<int32_t>& pixels : bandPixels)
        bands.push_back(analyse53(pixels.data(), record.width, record.height, ptrdiff_t(record.width),
                                  record.levelCount));
    // Example: 2 levels give 4 × 2 + 1 = 9 subbands.
    const int subbands = 4 * record.levelCount + 1;
    // The colour transform runs only with three or more bands; it mixes the bands sample by sample
    // within each subband.
    const bool transform = bands.size() >= 3;
    const int32_t shift = levelShiftOf(record);
    for (int s = 0; s < subbands; ++s) {
        std::vector<int32_t*> rows;
        for (auto& band : bands)
            rows.push_back(band[size_t(s)].samples.data());
        const size_t n = bands.empty() ? 0 : bands[0][size_t(s)].samples.size();
        if (transform)
            forwardColourTransform(record.parameterB, rows.data(), 1, n);
        // The level shift is removed from subband 0 alone; parameterB 20 selects the other form of
        // subtraction.
        if (s == 0 && shift != 0)
            subtractLevelShift(shift, record.parameterB == 20, rows.data(), int(rows.size()), 1, n);
    }
    return bands;
}

std::vector<CodedPiece> encodeSubbands(const OG3ImageInfoRecord& record,
                                       const std::vector<std::vector<SubbandPlane>>& bands,
                                       const BitPlaneEncodeOptions& options)
{
    std::vector<CodedPiece> pieces;
    for (int s = 0; s < record.subbandCount; ++s) {
        for (uint32_t n = 0; n < record.blocksInSubband(s); ++n) {
            const CodeBlockGeometry geometry(record, s, int32_t(n));
            std::vector<const int32_t*> origins;
            for (const auto& band : bands) {
                const SubbandPlane& plane = band[size_t(s)];
                // Example: block size 16, subband width 40, block row 1, column 2 starts at 1 × 16
                // × 40 + 2 × 16 = 672.
                origins.push_back(plane.samples.data() + size_t(geometry.blockRow) * geometry.blockSize * plane.width +
                                  size_t(geometry.blockColumn) * geometry.blockSize);
            }
            const std::vector<EncodedBand> coded =
                encodeCodeBlock(CodeBlockWindow(geometry), s, origins.data(), origins.size(),
                                ptrdiff_t(bands.empty() ? 0 : bands[0][size_t(s)].width), options);
            for (size_t b = 0; b < coded.size(); ++b)
                for (const EncodedPlane& plane : coded[b].planes)
                    pieces.push_back({BlockKey{int32_t(n), uint16_t(b), uint8_t(s), uint8_t(plane.plane)}, plane});
        }
    }
    return pieces;
}

} // namespace Quorvel
