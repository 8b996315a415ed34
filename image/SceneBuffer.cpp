/*
 * Receives a decoded region strip by strip and converts each piece into pixel memory, which is
 * either the caller's buffer or memory it allocates itself. A pass runs beginPass (format
 * adaptation, sizing, allocation, the first strip and its background fill), then insertStrip for
 * each piece and finishStrip to move down, then endPass, which counts the pass. The hooks onBegin,
 * onInsert, onStrip and onEnd let subclasses act at each stage. Strip coordinates are relative to
 * the current strip. Addresses are built from the buffer start, the strip origin and the row
 * stride. outputSize reports the size only outside a pass and before any pass has ended.
 */
#include "image/SceneBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "convert/ColorConverter.h"
#include "image/ColorConverterRegistry.h"
#include "image/ImageStatus.h"
#include "image/ImageView.h"
#include "support/QVUtilException.h"

namespace Quorvel {

namespace {

// Addresses are computed as integers: a point outside the memory is only compared, never
// formed as a pointer into it.
uint8_t* offsetAddress(uint8_t* base, int64_t bytes)
{
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(base) + uintptr_t(bytes));
}

int32_t pixelStepOf(const PixelProperties& p)
{
    // The number of elements between neighbouring pixels of one band: all samples of a pixel in
    // pixel interleave, and 1 in line and band interleave.
    return p.interleave() == INTERLEAVE_PIXEL ? p.samplesPerPixel() : 1;
}

bool hasIdentityOffsets(const PixelProperties& p)
{
    for (int32_t i = 0; i < p.componentCount(); ++i) {
        if (p.bandOffset(i) != i)
            return false;
    }
    return true;
}

} // namespace

// A null caller buffer gets capacity 0, so prepare allocates memory of its own.
SceneBuffer::SceneBuffer(const PixelProperties& properties, void* buffer, size_t bufferBytes)
    : properties_(properties), buffer_(static_cast<uint8_t*>(buffer)), capacity_(buffer ? bufferBytes : 0)
{
}

// There is no memory until prepare. owned_ makes the destructor free what prepare callocs.
SceneBuffer::SceneBuffer() : owned_(true) {}

SceneBuffer::~SceneBuffer()
{
    if (owned_)
        std::free(buffer_);
}

int64_t SceneBuffer::outputSize()
{
    return !inPass_ && passCount_ == 0 ? bufferSize_ : 0;
}

void* SceneBuffer::detachBuffer()
{
    // Only memory this object allocated can be handed over. The caller then frees it with
    // std::free, and the next pass allocates new memory because buffer_ is null.
    if (!owned_)
        return nullptr;
    void* memory = buffer_;
    buffer_ = nullptr;
    capacity_ = 0;
    owned_ = false;
    return memory;
}

uint8_t* SceneBuffer::pixelAddress(int32_t x, int32_t y, int32_t)
{
    // The third coordinate is ignored. x steps by whole pixels and y by the row stride; e.g. U16
    // RGB with stride 64: (3,2) -> 3*3*2 + 2*64 = 146.
    const int64_t bytes = int64_t(x) * properties_.samplesPerPixel() * properties_.bytesPerSample() + int64_t(y) * rowStride_;
    return offsetAddress(buffer_, bytes);
}

uint8_t* SceneBuffer::buffer()
{
    return buffer_;
}

int64_t SceneBuffer::minimumRowBytes() const
{
    // In line interleave a row holds one run per component; otherwise a row holds samplesPerPixel
    // samples per pixel. Negative widths count as 0.
    const int64_t n = properties_.interleave() == INTERLEAVE_LINE ? properties_.componentCount()
                                                                   : properties_.samplesPerPixel();
    return std::max<int64_t>(region_.width(), 0) * properties_.bytesPerSample() * n;
}

int64_t SceneBuffer::computeRowStride()
{
    // A stride set by setRowStride takes precedence over the computed one; prepare rejects it if
    // it is shorter than a row.
    if (ownerRowStride_ > 0) {
        rowStride_ = ownerRowStride_;
        return rowStride_;
    }
    int64_t stride = minimumRowBytes();
    const int64_t alignment = properties_.rowAlignment() > 1 ? properties_.rowAlignment() : 1;
    // Rounds up to the alignment: 30 bytes with alignment 8 gives 32.
    if (stride % alignment != 0)
        stride += alignment - stride % alignment;
    rowStride_ = stride;
    return rowStride_;
}

int64_t SceneBuffer::computeBufferSize()
{
    const int64_t width = std::max<int64_t>(region_.width(), 0);
    const int64_t height = std::max<int64_t>(region_.height(), 0);
    int64_t size = height * rowStride_;
    // Band offsets may reach beyond a row (band planes): the last pixel's furthest sample
    // must lie inside too.
    if (width > 0 && height > 0) {
        int64_t furthest = 0;
        for (int32_t i = 0; i < properties_.componentCount(); ++i)
            furthest = std::max<int64_t>(furthest, properties_.bandOffset(i));
        // This is the offset one past the last pixel's highest sample. E.g. band interleave, 4x2
        // U8 RGB, stride 4, offsets 0,8,16: 2*4 = 8 is too small, and end = 4 + (3 + 16 + 1) = 24.
        const int64_t end = (height - 1) * rowStride_ +
                            ((width - 1) * pixelStepOf(properties_) + furthest + 1) * properties_.bytesPerSample();
        size = std::max(size, end);
    }
    bufferSize_ = size;
    return bufferSize_;
}

uint8_t* SceneBuffer::stripPixelAddress(int32_t x, int32_t y, int32_t)
{
    // Same as pixelAddress, but x and y are measured from the current strip's origin.
    const int64_t bytes = (int64_t(x) + strip_.x0) * properties_.samplesPerPixel() * properties_.bytesPerSample() +
                          (int64_t(y) + strip_.y0) * rowStride_;
    return offsetAddress(buffer_, bytes);
}

void SceneBuffer::setStripHeight(int32_t rows)
{
    // Each strip moves down by this many rows. A value of 0 or less lets prepare use the whole
    // region height, which gives a single strip.
    stripStep_ = ImagePoint(0, rows, 0);
}

void SceneBuffer::setRowStride(int64_t bytes)
{
    // A non-positive value clears the override so that the stride is computed again.
    ownerRowStride_ = bytes > 0 ? bytes : 0;
}

void SceneBuffer::setBackgroundPixel(const PixelValue& pixel)
{
    background_ = pixel;
}

void SceneBuffer::setColorMap(const ColorMap& colorMap)
{
    colorMap_ = colorMap;
}

void SceneBuffer::beginPass()
{
    inPass_ = true;
    // adaptFormat runs before prepare so that sizing uses the format it leaves. The background
    // fill comes last, once memory and the first strip exist.
    adaptFormat();
    prepare();
    onBegin();
    fillStrip();
}

void SceneBuffer::prepare()
{
    // The strip height defaults to the region's height, clamped to the int32 range.
    if (stripStep_.y < 1)
        stripStep_.y = int32_t(std::clamp<int64_t>(region_.height(), std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
    computeRowStride();
    // A subclass may size the buffer its own way (an image writer holds one strip).
    bufferSize_ = computeBufferSize();
    const int64_t rowBytes = minimumRowBytes();
    // A stride shorter than one row of samples, or a negative size, is reported as a bad region.
    if (rowStride_ < rowBytes || bufferSize_ < 0)
        throw QVUtilException(QV_STS_BAD_REGION);

    // Memory of its own is (re)allocated to the size this pass needs.
    if (!buffer_ || (owned_ && size_t(bufferSize_) > capacity_)) {
        if (owned_)
            std::free(buffer_);
        buffer_ = nullptr;
        capacity_ = 0;
        owned_ = true;
        // Sizes above half the size_t range are refused as out of memory before calloc is called.
        if (uint64_t(bufferSize_) > uint64_t(std::numeric_limits<size_t>::max() / 2))
            throw QVUtilException(QV_STS_OUT_OF_MEMORY);
        // Requests at least one byte, so a zero-size pass still gets a buffer; calloc also zeroes
        // the memory.
        buffer_ = static_cast<uint8_t*>(std::calloc(size_t(bufferSize_ > 0 ? bufferSize_ : 1), 1));
        if (!buffer_)
            throw QVUtilException(QV_STS_OUT_OF_MEMORY);
        capacity_ = size_t(bufferSize_);
    }

    // The region's first pixel is the buffer's first pixel.
    if (region_.x0 != 0 || region_.y0 != 0)
        throw QVUtilException(QV_STS_BAD_REGION);
    // The first strip starts at the origin and spans stripStep_.y rows; intersect then clips it to
    // the region.
    ImageRect first(0, 0, 0, int32_t(std::min<int64_t>(region_.width(), std::numeric_limits<int32_t>::max())),
                    stripStep_.y - 1, 0);
    if (first.width() < 0 || stripStep_.y < 0)
        throw QVUtilException(QV_STS_BAD_REGION);
    strip_ = first.intersect(region_);

    // Conversion happens once per pass, after the format is final, so each strip fill copies
    // samples that are already in the buffer's format.
    convertBackground();
}

void SceneBuffer::convertBackground()
{
    if (!background_.hasSamples())
        return;
    const PixelProperties& own = background_.properties();
    // Conversion is skipped only when space, sample type and bit depth match, no window is set and
    // the offsets are the identity; any window forces it.
    const bool differs = own.colorSpace() != properties_.colorSpace() || own.sampleType() != properties_.sampleType() ||
                         own.bitsPerSample() != properties_.bitsPerSample() ||
                         background_.windowWidth() != WINDOW_WIDTH_UNSET ||
                         background_.windowCenter() != WINDOW_CENTER_UNSET || !hasIdentityOffsets(own);
    if (!differs)
        return;
    // The target is the buffer's format in canonical layout: identity offsets and one sample per
    // component.
    PixelProperties canonical = properties_;
    canonical.setBandOffsets(nullptr);
    canonical.setSamplesPerPixel(canonical.componentCount());
    // converted starts with its window unset, so the converter receives only the background's own
    // window.
    PixelValue converted(canonical);
    background_.convertTo(converted);
    background_ = converted;
}

bool SceneBuffer::hasStrip() const
{
    return !strip_.isEmpty();
}

ImageRect SceneBuffer::nextStripRect() const
{
    ImageRect next = strip_;
    // Each bound moves with saturation at the int32 limits, so a step past the end cannot wrap
    // around.
    const auto move = [](int32_t v, int32_t by) {
        return int32_t(std::clamp<int64_t>(int64_t(v) + by, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()));
    };
    next.x0 = move(next.x0, stripStep_.x);
    next.x1 = move(next.x1, stripStep_.x);
    next.y0 = move(next.y0, stripStep_.y);
    next.y1 = move(next.y1, stripStep_.y);
    next.z0 = move(next.z0, stripStep_.z);
    next.z1 = move(next.z1, stripStep_.z);
    // The z bounds keep their moved values instead of being clipped by the region.
    const int32_t z0 = next.z0, z1 = next.z1;
    next.intersect(region_);
    next.z0 = z0;
    next.z1 = z1;
    return next;
}

bool SceneBuffer::pieceFits(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // A piece with no pixels always fits.
    if (width <= 0 || height <= 0)
        return true;
    const int32_t step = pixelStepOf(properties_);
    const int32_t components = properties_.componentCount();
    const int64_t sampleBytes = properties_.bytesPerSample();
    if (step < 1 || sampleBytes <= 0 || !buffer_)
        return false;
    // Both start at 0, so the pixel's own address is inside the range even when every band offset
    // is positive.
    int64_t lowestOffset = 0;
    int64_t highestOffset = 0;
    for (int32_t i = 0; i < components; ++i) {
        lowestOffset = std::min<int64_t>(lowestOffset, properties_.bandOffset(i));
        highestOffset = std::max<int64_t>(highestOffset, properties_.bandOffset(i));
    }
    const int64_t origin = int64_t(reinterpret_cast<uintptr_t>(stripPixelAddress(x, y, 0)) -
                                   reinterpret_cast<uintptr_t>(buffer_));
    const int64_t lastRow = int64_t(height - 1) * rowStride_;
    const int64_t lowest = origin + std::min<int64_t>(lastRow, 0) + lowestOffset * sampleBytes;
    // E.g. U8 RGB in pixel interleave at origin 0, a 4x2 piece, stride 12, offsets 0..2: highest =
    // 12 + (3*3 + 2 + 1) = 24, which must not exceed capacity_.
    const int64_t highest = origin + std::max<int64_t>(lastRow, 0) +
                            (int64_t(width - 1) * step + highestOffset + 1) * sampleBytes;
    return lowest >= 0 && uint64_t(highest) <= uint64_t(capacity_);
}

template <typename T>
void SceneBuffer::fillStripWith()
{
    // The background is read as elements of T; fillStrip picks T from the buffer's sample type,
    // which convertBackground has already matched.
    const TypedPixelValue<T> pixel(background_);
    // The view covers only the current strip, starting at its first pixel, with the buffer's row
    // stride.
    ImageView<T> view(reinterpret_cast<T*>(stripPixelAddress(0, 0, 0)), int32_t(strip_.width()),
                      int32_t(strip_.height()), int32_t(rowStride_), properties_);
    view.fill(pixel);
}

void SceneBuffer::fillStrip()
{
    // Without a background pixel, strips are left as they are.
    if (!background_.hasSamples() || !hasStrip())
        return;
    const int32_t type = properties_.sampleType();
    if (type != SAMPLE_TYPE_U8 && type != SAMPLE_TYPE_U16 && type != SAMPLE_TYPE_F32)
        throw QVUtilException(QV_STS_FILL_SAMPLE_TYPE);
    // The view takes an int32 pitch, so larger strides are refused, as is a strip that reaches
    // past the memory.
    if (rowStride_ > std::numeric_limits<int32_t>::max() ||
        !pieceFits(0, 0, int32_t(strip_.width()), int32_t(strip_.height())))
        throw QVUtilException(QV_STS_BAD_REGION);
    switch (type) {
    case SAMPLE_TYPE_U8:
        fillStripWith<uint8_t>();
        break;
    case SAMPLE_TYPE_U16:
        fillStripWith<uint16_t>();
        break;
    default:
        fillStripWith<float>();
        break;
    }
}

void SceneBuffer::insertStrip(const void* data, const ImageSize& size, int32_t rowPitch,
                              const PixelProperties& sourceProperties, const ImagePoint& offset)
{
    // The converter is made from the first piece's format in a pass and kept until endPass.
    if (!converter_) {
        converter_.reset(createColorConverter(properties_, sourceProperties));
        if (!converter_)
            throw QVUtilException(QV_STS_NO_CONVERTER);
    }
    onInsert();

    // Only the part of the piece inside the current strip is converted.
    const int64_t x0 = std::max<int64_t>(offset.x, 0);
    const int64_t y0 = std::max<int64_t>(offset.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(offset.x) + size.width(), strip_.width());
    const int64_t y1 = std::min<int64_t>(int64_t(offset.y) + size.height(), strip_.height());
    if (x1 <= x0 || y1 <= y0)
        return;
    const int32_t width = int32_t(x1 - x0);
    const int32_t height = int32_t(y1 - y0);
    if (rowStride_ > std::numeric_limits<int32_t>::max() || !pieceFits(int32_t(x0), int32_t(y0), width, height))
        throw QVUtilException(QV_STS_BAD_REGION);
    // The source advances by whole pixels in its own layout, which is one sample in band and line
    // interleave.
    const int64_t sourceStep = int64_t(pixelStepOf(sourceProperties)) * sourceProperties.bytesPerSample();
    const auto* source = static_cast<const uint8_t*>(data);
    source = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(source) +
                                              uintptr_t((x0 - offset.x) * sourceStep + (y0 - offset.y) * rowPitch));

    // The source window is passed as stored, set or not; the destination always gets the unset
    // markers.
    converter_->setSourceWindowWidth(sourceWindowWidth_);
    converter_->setSourceWindowCenter(sourceWindowCenter_);
    converter_->setDestinationWindowWidth(WINDOW_WIDTH_UNSET);
    converter_->setDestinationWindowCenter(WINDOW_CENTER_UNSET);
    converter_->setSource(source, width, height, rowPitch, sourceProperties);
    converter_->setDestination(stripPixelAddress(int32_t(x0), int32_t(y0), 0), width, height, int32_t(rowStride_),
                               properties_);
    // A colour map is passed only when one is set.
    if (!colorMap_.isEmpty())
        converter_->setDestinationColorMap(colorMap_);
    converter_->convert();
}

void SceneBuffer::finishStrip()
{
    // onStrip sees the finished strip before strip_ moves to the next rows, which are then filled
    // with the background.
    onStrip();
    strip_ = nextStripRect();
    fillStrip();
}

int32_t SceneBuffer::endPass()
{
    onEnd();
    // Dropping the converter lets the next pass make one for its own source format.
    converter_.reset();
    inPass_ = false;
    // Returns the number of passes ended so far.
    return ++passCount_;
}

} // namespace Quorvel
