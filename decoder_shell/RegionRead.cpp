#include "decoder_shell/RegionRead.h"

#include "image/ImageStatus.h"
#include "image/PixelValue.h"
#include "image/RegionDecoder.h"
#include "image/RequestToPixelProperties.h"
#include "image/SceneBuffer.h"
#include "support/QVUtilException.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Quorvel {

namespace {

const double LOG10_2 = std::log10(2.0);

// trunc(v) as a 32-bit integer; coordinates that no such integer holds are refused before
// they are converted.
int32_t truncatedCoordinate(double v)
{
    const double t = std::trunc(v);
    if (!(t >= double(std::numeric_limits<int32_t>::min()) && t <= double(std::numeric_limits<int32_t>::max())))
        throw QVUtilException(QV_STS_BAD_REGION);
    return int32_t(t);
}

int32_t levelOf(double magnification)
{
    const double level = std::ceil(-(std::log10(magnification) / LOG10_2));
    // 0, negative, infinite or not-a-number magnifications select no level.
    if (std::isnan(level))
        return std::numeric_limits<int32_t>::max();
    return int32_t(std::clamp(level, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

bool leavesScaledImage(const ImageRequest& request, const ImageInfo& info)
{
    const double m = request.magnification;
    return request.x < 0.0 || request.y < 0.0 || request.x + request.width > std::ceil(info.width * m) ||
           request.y + request.height > std::ceil(info.height * m);
}

void endQuietly(RegionDecoder& regionDecoder)
{
    try {
        regionDecoder.end();
    } catch (...) {
    }
}

} // namespace

int32_t requestToLevelAndRect(const ImageRequest& request, ImageRect& rect, int32_t& level)
{
    level = levelOf(request.magnification);
    rect.x0 = truncatedCoordinate(request.x);
    rect.y0 = truncatedCoordinate(request.y);
    rect.x1 = truncatedCoordinate(request.x + request.width - 1.0);
    rect.y1 = truncatedCoordinate(request.y + request.height - 1.0);
    rect.z0 = 0;
    rect.z1 = 0;
    if (rect.width() < 0 || rect.height() < 0)
        throw QVUtilException(QV_STS_BAD_REGION);
    if (rect.height() > std::numeric_limits<int32_t>::max())
        throw QVUtilException(QV_STS_BAD_REGION);
    return int32_t(rect.height());
}

size_t requestBufferBytes(const ImageRequest& request, const PixelProperties& properties, int64_t width,
                          int64_t height)
{
    const int64_t sampleBytes = properties.bytesPerSample();
    const int64_t stride = request.format.rowStride;
    if (sampleBytes <= 0 || stride <= 0 || width < 0 || height < 0)
        throw QVUtilException(QV_STS_BAD_REGION);
    const int32_t components = properties.componentCount();
    int64_t furthestOffset = 0;
    for (int32_t i = 0; i < components; ++i) {
        const int64_t offset = properties.bandOffset(i);
        if (offset < 0)
            throw QVUtilException(QV_STS_BAD_REGION);
        furthestOffset = std::max(furthestOffset, offset);
    }
    int64_t rowBytes = 0;
    int64_t extra = 0;
    // In line and band layouts pixels lie one sample apart: a description of another number of
    // samples per pixel has no consistent place for a pixel.
    if ((properties.interleave() == INTERLEAVE_LINE || properties.interleave() == INTERLEAVE_BAND) &&
        properties.samplesPerPixel() != 1)
        throw QVUtilException(QV_STS_BAD_REGION);
    switch (properties.interleave()) {
    case INTERLEAVE_PIXEL: {
        // Every component inside its pixel, every pixel inside its row.
        const int64_t samplesPerPixel = properties.samplesPerPixel();
        if (samplesPerPixel < 1 || (components > 0 && furthestOffset >= samplesPerPixel))
            throw QVUtilException(QV_STS_BAD_REGION);
        rowBytes = width * samplesPerPixel * sampleBytes;
        break;
    }
    case INTERLEAVE_LINE:
        // Each component's run of samples inside the row.
        rowBytes = (furthestOffset + width) * sampleBytes;
        break;
    case INTERLEAVE_BAND:
        // One plane of rows per component, starting at its band offset.
        rowBytes = width * sampleBytes;
        extra = furthestOffset * sampleBytes;
        break;
    default:
        throw QVUtilException(QV_STS_BAD_REGION);
    }
    if (rowBytes > stride)
        throw QVUtilException(QV_STS_BAD_REGION);
    const int64_t total = height * stride + extra;
    if (uint64_t(total) > uint64_t(std::numeric_limits<size_t>::max()))
        throw QVUtilException(QV_STS_BAD_REGION);
    return size_t(total);
}

HRESULT readRegionIntoBuffer(ImageRequest& request, RegionDecoder& regionDecoder, const ImageInfo& info,
                             const PixelValue& background, IProgressSink* progress, double startValue,
                             double endValue)
{
    PixelProperties properties;
    requestToPixelProperties(request, properties);
    if (progress)
        progress->progress(startValue);

    HRESULT result = S_OK;
    try {
        ImageRect rect;
        int32_t level = 0;
        requestToLevelAndRect(request, rect, level);
        if (level < MIN_REQUEST_LEVEL || level > MAX_REQUEST_LEVEL)
            return E_FAIL;

        // The host sized its memory for the request's whole pixels: a level rectangle that
        // the truncations made one pixel wider or taller is cut to that memory.
        const int64_t bufferWidth = request.pixelWidth();
        const int64_t bufferHeight = request.pixelHeight();
        const size_t bufferBytes = requestBufferBytes(request, properties, bufferWidth, bufferHeight);
        rect.x1 = int32_t(std::min<int64_t>(rect.x1, rect.x0 + bufferWidth - 1));
        rect.y1 = int32_t(std::min<int64_t>(rect.y1, rect.y0 + bufferHeight - 1));

        // A decoder that cannot go to the level would fill the buffer at another scale.
        const bool levelSettable =
            regionDecoder.acceptsLevel() && (level >= 0 || regionDecoder.acceptsNegativeLevel());
        if (!levelSettable && level != regionDecoder.level())
            throw QVUtilException(QV_STS_BAD_REGION_DEPTH);
        if (!rect.isEmpty()) {
            regionDecoder.setRegion(rect);
            if (levelSettable)
                regionDecoder.setLevel(level);
            regionDecoder.begin();
            try {
                SceneBuffer scene(properties, request.pixelBuffer, bufferBytes);
                scene.setRowStride(request.format.rowStride);
                if (leavesScaledImage(request, info))
                    scene.setBackgroundPixel(background);
                scene.setRegion(ImageRect(0, 0, 0, int32_t(rect.width() - 1), int32_t(rect.height() - 1), 0));
                scene.beginPass();
                regionDecoder.decodeRegion(scene);
                scene.endPass();
            } catch (...) {
                // The pipeline is put back to rest whatever happened inside.
                endQuietly(regionDecoder);
                throw;
            }
            regionDecoder.end();
        }
    } catch (...) {
        result = E_FAIL;
    }

    if (progress)
        progress->progress(endValue);
    return result;
}

} // namespace Quorvel
