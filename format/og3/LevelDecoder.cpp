/*
 * Turns the rows a WaveletSynthesis produces for a region into strips of interleaved samples of
 * one output type. The calls go in order: the constructor builds the synthesis; configure sets the
 * range, type and band count; prepareBuffers makes a two-row integer work area per band; begin
 * sizes the strip buffer and decodes the first rows; getStrip hands out consecutive full-width
 * strips downwards; release frees the synthesis and work area. decodeRows is the one path that
 * fills the strip buffer: synthesis, optional black undo, clamping and interleaving.
 */
#include "format/og3/LevelDecoder.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/SubbandAssembler.h"
#include "format/wavelet/ColourStep.h"
#include "format/wavelet/WaveletSynthesis.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Quorvel {

namespace {

enum : int32_t {
    OUTPUT_U8 = 5,
    OUTPUT_U16 = 7,
    OUTPUT_S16 = 8,
    OUTPUT_U32 = 9,
    OUTPUT_S32 = 10,
};

// Signed 16-bit samples travel as unsigned 16-bit ones (the pipeline has no signed 16-bit type):
// moved up by 2^15, so that their order and windowing stay right.
constexpr int32_t kSigned16Offset = 32768;

// Clamps and interleaves `rows` rows of every band into the output type.
template <typename T, int32_t Offset, int Bands>
void writeRows(int32_t* const* work, int bands, size_t width, size_t rows, int32_t lo, int32_t hi, uint8_t* out,
               size_t rowBytes)
{
    // The band count is a template constant for 1, 3 and 4 bands; 0 falls back to the runtime
    // count. Band b of pixel x lands at x * n + b.
    const int n = Bands > 0 ? Bands : bands;
    for (size_t r = 0; r < rows; ++r) {
        T* to = reinterpret_cast<T*>(out + r * rowBytes);
        for (int b = 0; b < n; ++b) {
            const int32_t* from = work[b] + r * width;
            T* sample = to + b;
            for (size_t x = 0; x < width; ++x) {
                const int32_t v = std::min(std::max(from[x], lo), hi);
                // Offset moves signed 16-bit values into the unsigned range: -5 is stored as
                // 32763, and -32768 as 0.
                sample[x * size_t(n)] = static_cast<T>(int64_t(v) + Offset);
            }
        }
    }
}

template <typename T, int32_t Offset>
void writeRowsForBands(int32_t* const* work, int bands, size_t width, size_t rows, int32_t lo, int32_t hi,
                       uint8_t* out, size_t rowBytes)
{
    switch (bands) {
    case 1: writeRows<T, Offset, 1>(work, bands, width, rows, lo, hi, out, rowBytes); break;
    case 3: writeRows<T, Offset, 3>(work, bands, width, rows, lo, hi, out, rowBytes); break;
    case 4: writeRows<T, Offset, 4>(work, bands, width, rows, lo, hi, out, rowBytes); break;
    default: writeRows<T, Offset, 0>(work, bands, width, rows, lo, hi, out, rowBytes); break;
    }
}

} // namespace

int LevelDecoder::bytesOfOutputType(int32_t type)
{
    // 0 marks a type that begin refuses.
    switch (type) {
    case OUTPUT_U8: return 1;
    case OUTPUT_U16:
    case OUTPUT_S16: return 2;
    case OUTPUT_U32:
    case OUTPUT_S32: return 4;
    default: return 0;
    }
}

void LevelDecoder::outputRange(int32_t type, int32_t minimum, int32_t maximum, double& lo, double& hi)
{
    // The range comes back in stored terms: for signed 16-bit output, a minimum of -100 becomes
    // 32668.
    const double offset = type == OUTPUT_S16 ? kSigned16Offset : 0;
    lo = double(minimum) + offset;
    hi = double(maximum) + offset;
}

LevelDecoder::LevelDecoder(const RegionRect& rect, int levels, int32_t outputHeight, int32_t outputWidth,
                           int bandCount, int skippedLevels, uint32_t /*wrap*/, SubbandAssembler& assembler,
                           int& status)
    : rect_(rect), assembler_(assembler), bandCount_(bandCount)
{
    synthesis_ = std::make_unique<WaveletSynthesis>(levels, outputWidth, outputHeight, bandCount, rect.x0, rect.y0,
                                                    rect.x1, rect.y1, skippedLevels);
    // An invalid synthesis is reported through status as DB_STS_NOT_FOUND.
    status = synthesis_->isValid() ? 0 : DB_STS_NOT_FOUND;
}

LevelDecoder::~LevelDecoder() = default;

void LevelDecoder::configure(bool undoBlack, bool blackFromMinimum, int32_t sampleMinimum, int32_t sampleMaximum,
                             int32_t outputType, int bandCount)
{
    undoBlack_ = undoBlack;
    blackFromMinimum_ = blackFromMinimum;
    minimum_ = sampleMinimum;
    maximum_ = sampleMaximum;
    outputType_ = outputType;
    bandCount_ = bandCount;
}

int LevelDecoder::prepareBuffers()
{
    if (!synthesis_ || bandCount_ <= 0)
        return DB_STS_NOT_FOUND;
    const size_t width = size_t(rect_.width());
    try {
        // Two rows per band, since rows are decoded at most two at a time; an allocation failure
        // becomes DB_STS_NO_MEMORY.
        work_.assign(size_t(bandCount_) * 2 * width, 0);
    } catch (const std::bad_alloc&) {
        return DB_STS_NO_MEMORY;
    }
    workRows_.resize(size_t(bandCount_));
    for (int b = 0; b < bandCount_; ++b)
        workRows_[size_t(b)] = work_.data() + size_t(b) * 2 * width;
    return 0;
}

int LevelDecoder::begin()
{
    const int bytes = bytesOfOutputType(outputType_);
    // Undoing black separation is supported only for four bands in 8- or 16-bit unsigned output.
    if (bytes == 0 || (undoBlack_ && (bandCount_ != 4 || (outputType_ != OUTPUT_U8 && outputType_ != OUTPUT_U16))))
        return DB_STS_UNSUPPORTED;
    // The work rows must match the current band count, so configure may not change it after
    // prepareBuffers; a positive strip height must also be set.
    if (!synthesis_ || workRows_.size() != size_t(bandCount_) || stripHeight_ <= 0)
        return DB_STS_NOT_FOUND;
    rowBytes_ = size_t(rect_.width()) * size_t(bandCount_) * size_t(bytes);
    try {
        // Room for a strip of up to stripHeight_ rows plus the rows decoded ahead of it.
        strip_.assign((size_t(stripHeight_) + 3) * rowBytes_, 0);
    } catch (const std::bad_alloc&) {
        return DB_STS_NO_MEMORY;
    }
    nextRow_ = rect_.y0;
    bufferFirstRow_ = rect_.y0;
    lastDecoded_ = rect_.y0 - 1;
    // An odd first row is decoded alone, so every later pair starts on an even row. An even first
    // row is decoded together with the next one, unless it is the region's last row.
    const int32_t last = (rect_.y0 % 2 == 0) ? std::min(rect_.y0 + 1, rect_.y1) : rect_.y0;
    return decodeRows(rect_.y0, last);
}

int LevelDecoder::getStrip(const RegionRect& strip, const uint8_t*& buffer)
{
    // Strips must follow one another without gaps, span the region's full width and be shorter
    // than stripHeight_ rows.
    if (!synthesis_ || strip_.empty() || strip.y0 != nextRow_ || strip.y1 < strip.y0 || strip.y1 > rect_.y1 ||
        strip.y1 - strip.y0 >= stripHeight_ || strip.x0 != rect_.x0 || strip.x1 != rect_.x1)
        return DB_STS_NOT_FOUND;
    if (bufferFirstRow_ < nextRow_) {
        // The rows decoded ahead for the last strip move to the front.
        const size_t kept = size_t(std::max(0, lastDecoded_ - nextRow_ + 1));
        std::memmove(strip_.data(), strip_.data() + size_t(nextRow_ - bufferFirstRow_) * rowBytes_, kept * rowBytes_);
        bufferFirstRow_ = nextRow_;
    }
    // Rows are decoded through one past the strip's end, within the region, so the next strip may
    // start with rows already in the buffer.
    const int32_t target = std::min(strip.y1 + 1, rect_.y1);
    while (lastDecoded_ < target) {
        const int32_t first = lastDecoded_ + 1;
        if (const int status = decodeRows(first, std::min(first + 1, rect_.y1)))
            return status;
    }
    // bufferFirstRow_ equals the strip's first row here, so the buffer begins with that row.
    buffer = strip_.data();
    nextRow_ = strip.y1 + 1;
    return 0;
}

int LevelDecoder::release()
{
    synthesis_.reset();
    work_ = {};
    workRows_.clear();
    return 0;
}

int LevelDecoder::decodeRows(int32_t first, int32_t last)
{
    const size_t width = size_t(rect_.width());
    // The synthesis writes at most two rows per band into the work area, with rows one width
    // apart.
    if (const int status = synthesis_->produceRows(first, last, workRows_.data(), ptrdiff_t(width), assembler_))
        return status;
    const size_t rows = size_t(last - first + 1);
    if (undoBlack_) {
        // The maximum is narrowed to the output type's width by a cast before the black undo uses
        // it.
        const int32_t maximum = outputType_ == OUTPUT_U8 ? int32_t(uint8_t(maximum_)) : int32_t(uint16_t(maximum_));
        undoBlackSeparation(workRows_.data(), int32_t(width), int32_t(rows), ptrdiff_t(width), minimum_, maximum,
                            blackFromMinimum_);
    }
    // Rows land at their offset from the buffer's first row, after any rows kept from the last
    // strip.
    uint8_t* out = strip_.data() + size_t(first - bufferFirstRow_) * rowBytes_;
    // The record's range, inside what the output type can hold.
    int32_t lo = minimum_, hi = maximum_;
    switch (outputType_) {
    case OUTPUT_U8:
        lo = std::max(lo, 0);
        hi = std::min(hi, 255);
        writeRowsForBands<uint8_t, 0>(workRows_.data(), bandCount_, width, rows, lo, hi, out, rowBytes_);
        break;
    case OUTPUT_U16:
        lo = std::max(lo, 0);
        hi = std::min(hi, 65535);
        writeRowsForBands<uint16_t, 0>(workRows_.data(), bandCount_, width, rows, lo, hi, out, rowBytes_);
        break;
    case OUTPUT_S16:
        lo = std::max(lo, -32768);
        hi = std::min(hi, 32767);
        writeRowsForBands<uint16_t, kSigned16Offset>(workRows_.data(), bandCount_, width, rows, lo, hi, out,
                                                     rowBytes_);
        break;
    case OUTPUT_U32:
        // Only the lower bound is raised to 0; the upper bound, an int32, always fits in uint32.
        lo = std::max(lo, 0);
        writeRowsForBands<uint32_t, 0>(workRows_.data(), bandCount_, width, rows, lo, hi, out, rowBytes_);
        break;
    default:
        // Signed 32-bit output lands here, as would any other type, though begin has already
        // refused those.
        writeRowsForBands<int32_t, 0>(workRows_.data(), bandCount_, width, rows, lo, hi, out, rowBytes_);
        break;
    }
    lastDecoded_ = last;
    return 0;
}

} // namespace Quorvel
