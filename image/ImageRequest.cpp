/*
 * Builds and adjusts host image requests: fillImageInfo describes a reader to the host,
 * initImageRequest seeds a request from a view and that description, and reconcileImageRequest and
 * validateImageRequest bring a host-supplied format back in line. Setters that change the layout
 * call updateLayout, which recomputes the row stride and resets band offsets to their defaults, so
 * explicit offsets must be set after any other layout change. Pixel sizes come from the request's
 * double width and height, rounded and clamped to 0..INT32_MAX. Strides and offsets are computed
 * in 64 bits and saturated into 32.
 */
#include "image/ImageRequest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "image/ImageReader.h"
#include "image/PixelProperties.h"

namespace Quorvel {

namespace {

// Marks a request that initImageRequest has filled.
constexpr int32_t REQUEST_STATE_INITIALIZED = 1;

// floor(v + 0.5) for a host's double, which may be negative, huge or not a number.
int32_t roundToPixels(double v)
{
    // The negated test also catches NaN, so NaN, negatives and values below 0.5 give 0; 2.5 gives
    // 3 and 0.49 gives 0.
    const double r = std::floor(v + 0.5);
    if (!(r > 0.0))
        return 0;
    if (r >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

// Clamps a 64-bit stride or offset into int32 range.
int32_t saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Colour components of a request colour space; 0 when the space has no fixed count.
int32_t requestBandsOf(int32_t colorSpace)
{
    return samplesPerColorSpace(colorSpace);
}

// The bits a sample code can hold; 0 for codes without a cap.
int32_t bitCap(int32_t code)
{
    switch (code) {
    case REQUEST_SAMPLE_UINT8:
    case REQUEST_SAMPLE_UINT8_ALT:
        return 8;
    case REQUEST_SAMPLE_UINT16:
    case REQUEST_SAMPLE_UINT16_ALT:
        return 16;
    default:
        return 0;
    }
}

// Samples between one component and the next: 1 in a pixel, a row in line interleave, a
// plane in band interleave; false for unknown interleaves.
bool bandOffsetUnit(const ImageRequest& request, int64_t& unit)
{
    switch (request.format.interleave) {
    case INTERLEAVE_PIXEL:
        unit = 1;
        return true;
    case INTERLEAVE_LINE:
        // Uses the rounded pixel width, so a width of 100.4 gives a unit of 100 samples.
        unit = request.pixelWidth();
        return true;
    case INTERLEAVE_BAND:
        // The product is taken in 64 bits, so a large plane cannot overflow before saturation.
        unit = int64_t(request.pixelWidth()) * request.pixelHeight();
        return true;
    default:
        return false;
    }
}

} // namespace

int32_t requestSampleBytes(int32_t code)
{
    switch (code) {
    case REQUEST_SAMPLE_UINT8:
    case REQUEST_SAMPLE_UINT8_ALT:
        return 1;
    case REQUEST_SAMPLE_UINT16:
    case REQUEST_SAMPLE_UINT16_ALT:
        return 2;
    case REQUEST_SAMPLE_FLOAT32:
        return 4;
    default:
        return 0;
    }
}

// Passes only the listed codes through unchanged; any other reader colour space becomes -1.
int32_t mapColorSpaceCode(int32_t code)
{
    switch (code) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 10:
    case 11:
    case 2000:
    case 3000:
    case 50000:
    case 99999:
        return code;
    default:
        return -1;
    }
}

ViewState ImageRequest::viewState() const
{
    return ViewState{{x, y, width, height}, magnification};
}

void ImageRequest::setViewState(const ViewState& view)
{
    x = view.rect.x;
    y = view.rect.y;
    width = view.rect.width;
    height = view.rect.height;
    magnification = view.magnification;
}

int32_t ImageRequest::pixelWidth() const
{
    return roundToPixels(width);
}

int32_t ImageRequest::pixelHeight() const
{
    return roundToPixels(height);
}

void ImageRequest::setFormatFromInfo(const ImageInfo& info, bool display)
{
    ImageRequestFormat& f = format;
    if (display) {
        // A display request is 8-bit and pixel-interleaved with rows aligned to 4 bytes: grey for
        // grey images, RGB for every other space.
        const bool grey = info.colorSpace == COLOR_SPACE_GRAY;
        f.colorSpace = grey ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB;
        f.colorBands = grey ? 1 : 3;
        f.bandsPerPixel = f.colorBands;
        f.bitsPerSample = 8;
        f.sampleCode = REQUEST_SAMPLE_UINT8;
        f.rowAlignment = 4;
    } else {
        f.colorSpace = info.colorSpace;
        const int32_t bands = requestBandsOf(info.colorSpace);
        // A colour space without a fixed component count keeps the format's existing colour band
        // count.
        if (bands > 0) {
            f.colorBands = bands;
            f.bandsPerPixel = bands;
        } else {
            f.bandsPerPixel = f.colorBands;
        }
        f.bitsPerSample = info.bitsPerSample;
        // Float images report 32 bits: their natural request is float samples, not 16-bit.
        if (info.bitsPerSample == 32)
            f.sampleCode = REQUEST_SAMPLE_FLOAT32;
        else
            f.sampleCode = info.bitsPerSample > 8 ? REQUEST_SAMPLE_UINT16 : REQUEST_SAMPLE_UINT8;
        f.rowAlignment = 1;
    }
    // Every request starts pixel-interleaved with identity band offsets, which display requests
    // then override.
    f.interleave = INTERLEAVE_PIXEL;
    for (int32_t i = 0; i < REQUEST_BAND_OFFSET_COUNT; ++i)
        f.bandOffsets[i] = i;
    if (display) {
        if (f.colorSpace == COLOR_SPACE_RGB) {
            // Blue first in memory, as screens want it.
            f.bandOffsets[0] = 2;
            f.bandOffsets[1] = 1;
            f.bandOffsets[2] = 0;
        } else {
            f.bandOffsets[0] = 0;
        }
    }
}

void ImageRequest::setColorSpace(int32_t colorSpace)
{
    // An unchanged colour space changes nothing, not even the band count.
    if (format.colorSpace == colorSpace)
        return;
    format.colorSpace = colorSpace;
    const int32_t bands = requestBandsOf(colorSpace);
    if (bands > 0)
        format.colorBands = bands;
    // Acts only under pixel interleave: line and band layouts keep their fields here.
    setSamplesPerPixel(format.colorBands);
}

void ImageRequest::setSamplesPerPixel(int32_t samples)
{
    if (format.bandsPerPixel == samples)
        return;
    // Fewer samples than colour bands, or any change under line or band interleave, leaves the
    // format unchanged.
    if (format.interleave != INTERLEAVE_PIXEL || samples < format.colorBands)
        return;
    format.bandsPerPixel = samples;
    updateLayout();
}

void ImageRequest::setSampleType(int32_t code)
{
    if (format.sampleCode == code)
        return;
    format.sampleCode = code;
    // Capping clamps the bits: 12-bit data switched to 8-bit samples becomes 8 bits, while float
    // has no cap and keeps its bits.
    const int32_t cap = bitCap(code);
    if (cap > 0 && format.bitsPerSample > cap)
        format.bitsPerSample = cap;
    updateLayout();
}

void ImageRequest::setInterleave(int32_t interleave)
{
    // A single-band request has only one layout, so its interleave is never changed.
    if (format.interleave == interleave || format.colorBands == 1)
        return;
    format.interleave = interleave;
    switch (interleave) {
    case INTERLEAVE_PIXEL:
        // Returning to pixel interleave restores at least one sample per colour band.
        format.bandsPerPixel = std::max(format.bandsPerPixel, format.colorBands);
        break;
    case INTERLEAVE_LINE:
        format.bandsPerPixel = 1;
        break;
    case INTERLEAVE_BAND:
        format.bandsPerPixel = 1;
        format.rowAlignment = 1;
        break;
    default:
        break;
    }
    updateLayout();
}

void ImageRequest::setBitsPerSample(uint8_t bits)
{
    if (format.bitsPerSample == bits)
        return;
    const int32_t cap = bitCap(format.sampleCode);
    // Unlike setSampleType, more bits than the sample code holds are refused rather than clamped.
    if (cap > 0 && bits > cap)
        return;
    format.bitsPerSample = bits;
    updateLayout();
}

void ImageRequest::setBandOffsets(uint8_t a, uint8_t b, uint8_t c)
{
    int64_t unit;
    // Offsets are band counts scaled by the interleave unit: b=1 under line interleave at width
    // 100 gives 100. Fewer than 3 colour bands or an unknown interleave leaves the offsets alone.
    if (format.colorBands < 3 || !bandOffsetUnit(*this, unit))
        return;
    format.bandOffsets[0] = saturate(a * unit);
    format.bandOffsets[1] = saturate(b * unit);
    format.bandOffsets[2] = saturate(c * unit);
}

void ImageRequest::setBandOffsets4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    int64_t unit;
    if (format.colorBands < 3 || !bandOffsetUnit(*this, unit))
        return;
    // The fourth offset is written only after the first three pass the same checks.
    setBandOffsets(a, b, c);
    format.bandOffsets[3] = saturate(d * unit);
}

void ImageRequest::updateLayout()
{
    // Band offsets are reset to defaults here, discarding any offsets set earlier.
    computeRowStride();
    computeDefaultBandOffsets();
}

void ImageRequest::computeRowStride()
{
    const int64_t w = pixelWidth();
    const int64_t bytes = requestSampleBytes(format.sampleCode);
    // An alignment below 1 would divide by zero: it aligns nothing.
    const int64_t alignment = format.rowAlignment > 1 ? format.rowAlignment : 1;
    int64_t stride;
    switch (format.interleave) {
    case INTERLEAVE_PIXEL:
        // Pixel interleave counts padding samples, line interleave holds all colour bands of a
        // row, and band interleave holds one band per row without alignment.
        stride = w * bytes * std::max(format.bandsPerPixel, 0);
        break;
    case INTERLEAVE_LINE:
        stride = w * bytes * std::max(format.colorBands, 0);
        break;
    case INTERLEAVE_BAND:
        format.rowStride = saturate(w * bytes);
        return;
    default:
        format.rowStride = 0;
        return;
    }
    // Rounds up to the alignment: width 10 with three one-byte samples and alignment 4 gives 30,
    // rounded up to 32.
    stride = (stride + alignment - 1) / alignment * alignment;
    // A row that no 32-bit stride can describe gets none.
    format.rowStride = stride > std::numeric_limits<int32_t>::max() ? 0 : int32_t(stride);
}

void ImageRequest::computeDefaultBandOffsets()
{
    int64_t unit;
    if (!bandOffsetUnit(*this, unit))
        return;
    // At most REQUEST_BAND_OFFSET_COUNT offsets are written; a negative band count writes none.
    const int32_t bands = std::clamp(format.colorBands, 0, REQUEST_BAND_OFFSET_COUNT);
    for (int32_t i = 0; i < bands; ++i)
        format.bandOffsets[i] = saturate(i * unit);
}

void ImageRequest::freeBuffer()
{
    // Released with free, so the buffer must come from malloc or a compatible allocator; nulling
    // the pointer makes a second call a no-op.
    std::free(pixelBuffer);
    pixelBuffer = nullptr;
}

HRESULT fillImageInfo(ImageInfo& info, ImageReader& reader)
{
    HRESULT result = S_OK;
    info.width = reader.width();
    info.height = reader.height();
    info.bands = reader.bandCount();
    info.colorSpace = mapColorSpaceCode(reader.colorSpace());
    switch (reader.sampleType()) {
    case SAMPLE_TYPE_U8:
        info.bitsPerSample = 8;
        break;
    case SAMPLE_TYPE_U16:
        info.bitsPerSample = 16;
        break;
    case SAMPLE_TYPE_F32:
        info.bitsPerSample = 32;
        break;
    default:
        // An unknown sample type still fills every other field but reports E_FAIL.
        result = E_FAIL;
        break;
    }
    info.size = sizeof(ImageInfo);
    info.flags = ONDRIL_IMAGE_INFO_FLAGS;
    info.reserved = 0;
    info.maxMagnification = 64.0;
    // Each level halves the smallest magnification, e.g. 5 levels give 1/32.
    info.minMagnification = std::ldexp(1.0, -reader.levelCount());
    return result;
}

void initImageRequest(ImageRequest& request, const ViewState& view, const ImageInfo& info, bool display)
{
    request.setViewState(view);
    request.setFormatFromInfo(info, display);
    request.state = REQUEST_STATE_INITIALIZED;
    request.size = sizeof(ImageRequest);
    request.reserved = 0;
    request.pixelBuffer = nullptr;
    request.complete = 0;
    // The format already holds its band offsets (blue first for a display); only the stride
    // follows from them.
    request.computeRowStride();
}

uint32_t reconcileImageRequest(ImageRequest& request, const ImageRequestFormat& format, const ImageInfo& info)
{
    const ImageRequestFormat& r = request.format;
    uint32_t mask = 0;
    // A difference is reported only when the info's flags do not accept any value for that field.
    auto differs = [&](bool different, uint32_t flag) {
        if (different && !(info.flags & flag))
            mask |= flag;
    };
    differs(r.colorSpace != format.colorSpace, IMAGE_INFO_ANY_COLOR_SPACE);
    differs(r.bandsPerPixel != format.bandsPerPixel, IMAGE_INFO_ANY_BANDS_PER_PIXEL);
    differs(r.sampleCode != format.sampleCode, IMAGE_INFO_ANY_SAMPLE_TYPE);
    differs(r.interleave != format.interleave, IMAGE_INFO_ANY_INTERLEAVE);
    differs(r.bitsPerSample != format.bitsPerSample, IMAGE_INFO_ANY_BITS);
    differs(std::memcmp(r.bandOffsets, format.bandOffsets, sizeof r.bandOffsets) != 0, IMAGE_INFO_ANY_BAND_OFFSETS);

    // Adjusts only while no pixel buffer is attached, and the mask is returned either way. Colour
    // space goes before bands per pixel because it resets them, and band offsets go last because
    // every earlier layout change resets offsets to defaults.
    if (mask != 0 && request.pixelBuffer == nullptr) {
        if (mask & IMAGE_INFO_ANY_COLOR_SPACE)
            request.setColorSpace(format.colorSpace);
        if (mask & IMAGE_INFO_ANY_BANDS_PER_PIXEL)
            request.setSamplesPerPixel(format.bandsPerPixel);
        if (mask & IMAGE_INFO_ANY_SAMPLE_TYPE)
            request.setSampleType(format.sampleCode);
        if (mask & IMAGE_INFO_ANY_INTERLEAVE)
            request.setInterleave(format.interleave);
        if (mask & IMAGE_INFO_ANY_BITS)
            request.setBitsPerSample(uint8_t(format.bitsPerSample));
        if (mask & IMAGE_INFO_ANY_BAND_OFFSETS)
            request.setBandOffsets4(uint8_t(format.bandOffsets[0]), uint8_t(format.bandOffsets[1]),
                                    uint8_t(format.bandOffsets[2]), uint8_t(format.bandOffsets[3]));
    }
    return mask;
}

HRESULT validateImageRequest(ImageRequest& request, const ImageRequestFormat& format, const ImageInfo& info)
{
    // Any reported difference yields QV_E_REQUEST_ADJUSTED before the buffer is checked, also when
    // an attached buffer kept the request from changing.
    if (reconcileImageRequest(request, format, info) != 0)
        return QV_E_REQUEST_ADJUSTED;
    return request.pixelBuffer ? S_OK : QV_E_NO_PIXEL_BUFFER;
}

} // namespace Quorvel
