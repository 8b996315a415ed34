#include "export/ExportDriver.h"

#include "export/ExportStatus.h"
#include "image/ImageRect.h"
#include "image/ImageRequest.h"
#include "image/ImageStatus.h"
#include "image/PixelProperties.h"
#include "image/RequestToPixelProperties.h"
#include "export/ImageWriter.h"
#include "support/QVUtilException.h"

#include <algorithm>
#include <cmath>

namespace Quorvel {

namespace {

// Every writer stores at most four samples per pixel, whatever the host's buffer carries.
constexpr int64_t MAX_WRITER_SAMPLES = 4;

[[noreturn]] void refuseDescription()
{
    throw QVUtilException(QV_STS_EXPORT_DESCRIPTION);
}

// The host's description is outside input: the converter reads the buffer exactly as it is
// described, so a description that does not fit its own rows is refused before any pixel is
// read or any file is written.
void checkHostDescription(const ImageRequest& request, const PixelProperties& source, int64_t width, int64_t height)
{
    // Only 8-bit destinations exist in this library; other samples fail as the background
    // conversion would (before the file is started).
    if (source.sampleType() != SAMPLE_TYPE_U8)
        throw QVUtilException(QV_STS_PIXEL_CONVERSION);
    if (request.pixelBuffer == nullptr || width == 0 || height == 0)
        refuseDescription();
    if (source.interleave() != INTERLEAVE_PIXEL || source.bitsPerSample() != 8)
        refuseDescription();
    const int64_t samples = source.samplesPerPixel();
    const int32_t components = source.componentCount();
    if (samples < components || samples < 1)
        refuseDescription();
    for (int32_t i = 0; i < components; ++i)
        if (source.bandOffset(i) < 0 || source.bandOffset(i) >= samples)
            refuseDescription();
    const int64_t rowBytes = width * samples;
    if (request.format.rowStride < rowBytes)
        refuseDescription();
    const int64_t writerRow = width * std::max(samples, MAX_WRITER_SAMPLES) + 8;
    if (writerRow > MAX_EXPORT_BUFFER_BYTES / height)
        refuseDescription();
}

int64_t truncatedSize(double size)
{
    if (std::isnan(size) || size < 0)
        throw QVUtilException(QV_STS_NEGATIVE_SIZE);
    if (size >= static_cast<double>(INT32_MAX))
        refuseDescription();
    return static_cast<int64_t>(size);
}

// The image's size and the host's pixel format, once the description is found sound.
void describeHostImage(const ImageRequest& request, int64_t& width, int64_t& height, PixelProperties& source)
{
    width = truncatedSize(request.width);
    height = truncatedSize(request.height);
    requestToPixelProperties(request, source);
    checkHostDescription(request, source, width, height);
}

} // namespace

void checkExportRequest(const ImageRequest& request)
{
    int64_t width = 0, height = 0;
    PixelProperties source;
    describeHostImage(request, width, height, source);
}

int32_t exportImage(ImageWriter& writer, const ImageRequest& request)
{
    int64_t width = 0, height = 0;
    PixelProperties source;
    describeHostImage(request, width, height, source);

    writer.setRegion(ImageRect(0, 0, 0, static_cast<int32_t>(width - 1), static_cast<int32_t>(height - 1), 0));
    writer.setProperties(source);
    // Strips of about a megabyte, converted one after the other into one reused buffer: a
    // buffer of the whole image would cost as much in fresh memory as the conversion itself.
    const int64_t rowBytes = width * source.samplesPerPixel() * source.bytesPerSample();
    writer.setStripHeight(static_cast<int32_t>(std::clamp<int64_t>(EXPORT_STRIP_BYTES / rowBytes, 1, height)));
    writer.beginPass();
    const auto* pixels = static_cast<const uint8_t*>(request.pixelBuffer);
    const int64_t stride = request.format.rowStride;
    while (writer.hasStrip()) {
        const ImageRect strip = writer.currentStrip();
        writer.insertStrip(pixels + strip.y0 * stride,
                           ImageSize(static_cast<int32_t>(width), static_cast<int32_t>(strip.height())),
                           request.format.rowStride, source, ImagePoint(0, 0, 0));
        writer.finishStrip();
    }
    writer.endPass();
    return 0;
}

} // namespace Quorvel
