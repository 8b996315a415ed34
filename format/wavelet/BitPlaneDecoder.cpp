/*
 * Decodes one code block's bit planes into signed coefficients per band. loadSegments must run
 * first: for each band it probes the block source plane by plane and fills the table's list for
 * that band. decode then decodes the coded window into a zeroed contiguous buffer and copies it
 * into the caller's buffers at any row stride and column step. Inside decode, decodeAll runs
 * decodePlanes for every band before convert. While planes are being decoded, a coefficient is a
 * sign bit plus a magnitude, and plane p sets bit 31 - p.
 */
#include "format/wavelet/BitPlaneDecoder.h"

#include "format/og3/BlockSource.h"
#include "format/wavelet/BitPlanePass.h"
#include "format/wavelet/BitPlanePassFast.h"
#include "format/wavelet/BlockCodingContexts.h"
#include "format/wavelet/MQDecoder.h"
#include "format/wavelet/PassSegmentList.h"

#include <algorithm>
#include <cstring>

namespace Quorvel {

namespace {
// At most one plane per bit of a 32-bit coefficient.
constexpr int kPlaneCount = 32;
// Clears the sign bit, leaving the magnitude.
constexpr uint32_t kMagnitudeMask = 0x7FFFFFFFu;
} // namespace

// startPlane_ at 31 and lastPlane_ at 0 mark each band as uncoded until decodeAll finds its
// planes. Each flag row is 4 entries wider than the block.
BitPlaneCoder::BitPlaneCoder(const CodeBlockGeometry& geometry, uint16_t bandCount)
    : subband_(static_cast<uint8_t>(geometry.subband)), blockNumber_(geometry.blockNumber),
      blockWidth_(geometry.blockWidth), blockHeight_(geometry.blockHeight), bandCount_(bandCount),
      window_(geometry), startPlane_(bandCount, 31), lastPlane_(bandCount, 0),
      flagStride_(size_t(geometry.blockWidth) + 4),
      significanceTable_(significanceTableForSubband(geometry.subband))
{
}

BitPlaneDecoder::BitPlaneDecoder(const CodeBlockGeometry& geometry)
    : BitPlaneDecoder(geometry, geometry.bandCount)
{
}

// A bit-plane count of 0, or one above 32, gives 32 planes to probe.
BitPlaneDecoder::BitPlaneDecoder(const CodeBlockGeometry& geometry, uint16_t bandCount)
    : BitPlaneCoder(geometry, bandCount), bandMap_(bandCount),
      planeLimit_(static_cast<uint8_t>(
          geometry.bitPlaneCount == 0 ? kPlaneCount : std::min<int>(geometry.bitPlaneCount, kPlaneCount)))
{
    // Each band maps to itself by default.
    for (uint16_t b = 0; b < bandCount; ++b)
        bandMap_[b] = b;
}

int BitPlaneDecoder::loadSegments(BlockSource& source, CodeBlockTable& table)
{
    // Only the bands that both the decoder and the table have are loaded.
    const int bands = std::min<int>(bandCount_, table.bandCount());
    for (int b = 0; b < bands; ++b) {
        BlockKey key{blockNumber_, bandMap_[size_t(b)], subband_, 0};
        int first = -1, last = -1;
        // Finds the first run of present planes. For example, planes 2, 3 and 4 present and 5
        // absent give first 2 and last 4; no plane after the gap is probed.
        for (int p = 0; p < planeLimit_; ++p) {
            key.bitPlane = static_cast<uint8_t>(p);
            bool present = false;
            if (const int status = source.probe(present, key))
                return status;
            if (present) {
                if (first < 0)
                    first = p;
                last = p;
            } else if (first >= 0) {
                break;
            }
        }
        // Each band gets a fresh list even when no plane is present; then last stays -1 and
        // nothing is fetched.
        table.setSlot(b, std::make_unique<PassSegmentList>());
        PassSegmentList* list = table.slot(b);
        // Every plane from 0 up to last is fetched, so the list has an entry for each of them.
        for (int p = 0; p <= last; ++p) {
            key.bitPlane = static_cast<uint8_t>(p);
            BlockEntry entry;
            if (const int status = source.fetchBlock(key, entry))
                return status;   // the entry frees what it owns
            bool takeOwnership = true;
            list->setSegment(p, entry, takeOwnership);
        }
    }
    return 0;
}

// Default layout: the block's own width as row stride and column step 1.
void BitPlaneDecoder::decode(const CodeBlockTable& table, int32_t* const* bandBuffers)
{
    decode(table, bandBuffers, 1, ptrdiff_t(blockWidth_));
}

void BitPlaneDecoder::decode(const CodeBlockTable& table, int32_t* const* bandBuffers, ptrdiff_t columnStep,
                             ptrdiff_t rowStride)
{
    // An empty window leaves the caller's buffers untouched.
    if (window_.isEmpty())
        return;
    const int width = window_.lastColumn - window_.firstColumn + 1;
    const int height = window_.lastRow - window_.firstRow + 1;
    // Offset of the window's top-left within the caller's block-sized layout.
    const ptrdiff_t origin = window_.firstRow * rowStride + window_.firstColumn * columnStep;
    // The window is decoded into a contiguous buffer, then copied out: the caller's rows are often
    // a multiple of 4 KiB apart, and a pass over them would keep every row in the same cache sets.
    const size_t area = size_t(width) * size_t(height);
    // Zero-filled, because the passes only set bits; they never clear them.
    std::vector<int32_t> scratch(area * bandCount_, 0);
    std::vector<int32_t*> windowBuffers(bandCount_);
    for (int b = 0; b < bandCount_; ++b)
        windowBuffers[size_t(b)] = scratch.data() + size_t(b) * area;
    decodeAll(table, windowBuffers.data(), width);
    for (int b = 0; b < bandCount_; ++b) {
        const int32_t* from = windowBuffers[size_t(b)];
        int32_t* start = bandBuffers[b] + origin;
        for (int r = 0; r < height; ++r) {
            const int32_t* source = from + size_t(r) * size_t(width);
            int32_t* target = start + r * rowStride;
            // Rows are contiguous only at column step 1; any other step is copied sample by
            // sample.
            if (columnStep == 1)
                std::memcpy(target, source, size_t(width) * sizeof(int32_t));
            else
                for (int c = 0; c < width; ++c)
                    target[c * columnStep] = source[c];
        }
    }
}

void BitPlaneDecoder::decodeAll(const CodeBlockTable& table, int32_t* const* windowBuffers, ptrdiff_t rowStride)
{
    const int bands = std::min<int>(bandCount_, table.bandCount());
    // The smallest start plane over the bands, or 31 when no band is coded.
    int lowestStart = 31;
    for (int b = 0; b < bands; ++b) {
        const PassSegmentList* list = table.slot(b);
        const int first = list ? list->firstPresent() : -1;
        // A band without a present plane keeps start 31 and last 0, which decodePlanes reads as
        // nothing to decode.
        if (first >= 0) {
            startPlane_[size_t(b)] = static_cast<uint8_t>(first);
            lastPlane_[size_t(b)] = static_cast<uint8_t>(list->highestDataPlane());
        }
        lowestStart = std::min<int>(lowestStart, startPlane_[size_t(b)]);
    }
    for (int b = 0; b < bands; ++b) {
        // The first band never codes plane 0, the sign position.
        const int firstPlane = b == 0 ? 1 : lowestStart;
        decodePlanes(table, b, firstPlane, reinterpret_cast<uint32_t*>(windowBuffers[b]), rowStride);
    }
    // Every band's planes are decoded as sign and magnitude before any band is converted.
    for (int b = 0; b < bands; ++b)
        convert(b, reinterpret_cast<uint32_t*>(windowBuffers[b]), rowStride);
}

void BitPlaneDecoder::decodePlanes(const CodeBlockTable& table, int band, int firstPlane, uint32_t* coefficients,
                                   ptrdiff_t rowStride)
{
    const PassSegmentList* list = table.slot(band);
    const int start = startPlane_[size_t(band)];
    const int last = lastPlane_[size_t(band)];
    // A missing list, or start above last, means the band has no coded planes.
    if (list == nullptr || start > last)
        return;
    const int width = window_.lastColumn - window_.firstColumn + 1;
    const int height = window_.lastRow - window_.firstRow + 1;
    // Fresh flags for every band: coefficients outside the window stay insignificant.
    flags_.assign((size_t(blockHeight_) + 4) * flagStride_, 0u);
    // Points at the window's top-left flag, so the passes index flags by position within the
    // window.
    uint32_t* flags = flags_.data() + flagIndex(window_.firstRow, window_.firstColumn);
    const ptrdiff_t flagStride = ptrdiff_t(flagStride_);
    MQDecoder mq;
    // Stops at the first plane without data. For example, start 3 and last 9 with plane 6 empty
    // decode planes 3 to 5.
    for (int p = std::max(firstPlane, start); p <= last && p < kPlaneCount; ++p) {
        const BlockEntry& entry = list->segment(p);
        if (!entry.hasData())
            break;
        // Plane p is bit 31 - p, so plane 1 is bit 30, the top magnitude bit.
        const uint32_t mask = 1u << (31 - p);
        // A null data pointer is read as a segment of length 0.
        const size_t length = entry.data ? entry.size : 0;
        if (entry.flags & BlockEntry::kRawSegment) {
            RawBitReader bits(entry.data, length);
            decodeRawPass(bits, flags, flagStride, coefficients, rowStride, width, height, mask);
        } else {
            // The same MQ decoder is restarted on each plane's segment.
            mq.start(entry.data, length);
            decodeMQPassFast(mq, flags, flagStride, coefficients, rowStride, width, height, mask,
                             significanceTable_);
            mq.clearSegment();
        }
    }
}

void BitPlaneDecoder::convert(int band, uint32_t* coefficients, ptrdiff_t rowStride)
{
    const int start = startPlane_[size_t(band)];
    const int last = lastPlane_[size_t(band)];
    // Planes below the last coded one were not sent: put the value in the middle of what they
    // could have held (half or half - 1, alternating by position in the block).
    const uint32_t half = (start <= last && last != 31) ? (1u << (30 - last)) : 0u;
    const int width = window_.lastColumn - window_.firstColumn + 1;
    for (int r = window_.firstRow; r <= window_.lastRow; ++r) {
        uint32_t* row = coefficients + (r - window_.firstRow) * rowStride;
        // Parity of the first column's position; even positions get half - 1.
        const uint32_t parity = (uint32_t(r) * blockWidth_ + uint32_t(window_.firstColumn)) & 1;
        const uint32_t evenAdd = half ? half - 1 : 0;
        const uint32_t oddAdd = half;
        for (int c = 0; c < width; ++c) {
            const uint32_t v = row[c];
            uint32_t magnitude = v & kMagnitudeMask;
            // All ones for a non-zero magnitude, so zero coefficients stay zero.
            const uint32_t nonZero = 0u - uint32_t(magnitude != 0);
            magnitude += (((parity ^ uint32_t(c)) & 1) ? oddAdd : evenAdd) & nonZero;
            const uint32_t negative = 0u - (v >> 31);   // all ones for a negative value
            // Sign and magnitude to two's complement: with negative all ones, (m ^ -1) - (-1) =
            // -m. For example, m 5 with the sign bit set gives -5.
            row[c] = (magnitude ^ negative) - negative;
        }
    }
}

} // namespace Quorvel
