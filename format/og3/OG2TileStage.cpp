/*
 * Turns an older-generation image into a stage that hands out pixel-interleaved strips. The strip
 * stage copies size, bands, levels, sample format and georeference from a reader when attached,
 * and keeps the request and level it is given. On each readStrip it points the region decoder at
 * the next strip, decodes into a scene buffer laid over the stage's own byte buffer, and returns
 * that buffer. The tile stage owns the stream, reader and decoder it attaches, and the factory
 * keeps only stages whose bands have a strip layout. Strips are read after setRequest and begin,
 * while hasMoreStrips holds.
 */
#include "format/og3/OG2TileStage.h"

#include "format/container/ContainerStatus.h"
#include "format/container/ImageContainer.h"
#include "format/og2/OG2ImageReader.h"
#include "image/ImageStatus.h"
#include "image/PixelProperties.h"
#include "image/RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "support/QVStream.h"

#include <algorithm>
#include <cmath>

namespace Quorvel {

bool OG2StripStage::hasStripLayout(int32_t bandCount)
{
    return bandCount == 1 || bandCount == 3 || bandCount == 4;
}

OG2StripStage::OG2StripStage(int32_t stripHeight) : ImageStage(stripHeight, nullptr, nullptr) {}

void OG2StripStage::attach(ImageReader& reader, RegionDecoder& decoder)
{
    decoder_ = &decoder;
    width_ = reader.width();
    height_ = reader.height();
    bandCount_ = uint16_t(reader.bandCount());
    levelCount_ = uint8_t(reader.levelCount());
    const PixelProperties* properties = reader.pixelProperties();
    bytesPerSample_ = uint8_t(properties->bytesPerSample());
    bitsPerSample_ = properties->bitsPerSample();
    reader.getXResolution(xResolution_);
    reader.getYResolution(yResolution_);
    reader.getXOrigin(xOrigin_);
    reader.getYOrigin(yOrigin_);
    // The ends are the last pixel's position, not the far edge: origin 100, resolution 0.5 and
    // width 11 give xEnd 105, and y counts down from the origin.
    xEnd_ = xOrigin_ + std::fabs(xResolution_) * (width_ - 1);
    yEnd_ = yOrigin_ - std::fabs(yResolution_) * (height_ - 1);
    // Unlike the ends, the world size keeps the resolutions' signs.
    worldWidth_ = width_ * xResolution_;
    worldHeight_ = yResolution_ * height_;
}

int32_t OG2StripStage::mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out)
{
    return mapRectBetweenLevels(region, 0, LevelSize{width_, height_}, level, out);
}

int32_t OG2StripStage::setRequest(const RegionRect& region, int8_t level)
{
    request_ = region;
    level_ = level;
    return 0;
}

void OG2StripStage::getRequest(RegionRect& region, int8_t& level)
{
    region = request_;
    level = level_;
}

int32_t OG2StripStage::begin()
{
    // Restarts the strip sequence over the current request, stripHeight_ rows at a time.
    strips_.start(request_, stripHeight_);
    return 0;
}

int32_t OG2StripStage::readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount)
{
    if (!decoder_ || !hasStripLayout(bandCount_))
        return DB_STS_NO_TYPE;
    const RegionRect strip = strips_.next();
    if (strip.width() < 0)
        return QV_STS_BAD_REGION;
    if (strip.height() < 0)
        return QV_STS_NEGATIVE_SIZE;
    const int32_t space = bandCount_ == 1 ? COLOR_SPACE_GRAY : bandCount_ == 4 ? COLOR_SPACE_CMYK : COLOR_SPACE_RGB;
    PixelProperties format(INTERLEAVE_PIXEL, space, bytesPerSample_ == 2 ? SAMPLE_TYPE_U16 : SAMPLE_TYPE_U8);
    format.setBitsPerSample(bitsPerSample_);
    // Sized by what the scene buffer writes per pixel, which the strip layout makes the bands.
    const int64_t pixelBytes = int64_t(format.samplesPerPixel()) * bytesPerSample_;
    // Sized for a full strip height, and the buffer only grows: an 8-bit RGB strip 512 wide and 16
    // high needs 3 x 512 x 16 = 24576 bytes.
    const int64_t bytes = pixelBytes * stripHeight_ * strip.width();
    if (int64_t(strip_.size()) < bytes)
        strip_.resize(size_t(bytes));

    decoder_->setRegion(ImageRect(strip.x0, strip.y0, 0, strip.x1, strip.y1, 0));
    // The decoder gets the level only when it takes levels, and a negative (magnified) level only
    // when it takes those; otherwise it keeps its own level.
    if (decoder_->acceptsLevel() && (level_ >= 0 || decoder_->acceptsNegativeLevel()))
        decoder_->setLevel(level_);
    decoder_->begin();
    try {
        // Sized from the strip, which is all the buffer holds; rows packed.
        SceneBuffer buffer(format, strip_.data(), strip_.size());
        // The buffer's region starts at 0,0, so the strip lands at the front of strip_ whatever
        // its place in the image.
        buffer.setRegion(ImageRect(0, 0, 0, int32_t(strip.width()) - 1, int32_t(strip.height()) - 1, 0));
        buffer.setRowStride(strip.width() * pixelBytes);
        buffer.beginPass();
        decoder_->decodeRegion(buffer);
        buffer.endPass();
    } catch (...) {
        // The decoder gives back its image (locked while a document's tile decodes) and drops
        // the failed strip's chunk states; the failure itself is what the caller hears of.
        try {
            decoder_->end();
        } catch (...) {
        }
        throw;
    }
    decoder_->end();
    rect = strip;
    data = strip_.data();
    byteCount = bytes;
    // Only a strip that decoded moves the sequence on.
    strips_.advance();
    return 0;
}

OG2TileStage::OG2TileStage(std::unique_ptr<QVStream> stream, int32_t stripHeight)
    : OG2StripStage(stripHeight), stream_(std::move(stream))
{
    reader_ = std::make_unique<OG2ImageReader>(stream_.get(), nullptr, 0);
    // The reader hands over the decoder it creates, and decoder_ owns it from here.
    decoder_.reset(reader_->createRegionDecoder());
    attach(*reader_, *decoder_);
}

OG2TileStage::~OG2TileStage()
{
    // The region decoder reads through the reader, the reader through the stream.
    decoder_.reset();
    reader_.reset();
    stream_.reset();
}

ImageStage* OG2TileStageFactory::create(ImageContainer* container, int32_t imageIndex)
{
    // Only stream containers have embedded files that a window can be opened over.
    auto* images = dynamic_cast<StreamImageContainer*>(container);
    if (!enabled_ || images == nullptr)
        return nullptr;
    QVStream* window = nullptr;
    if (images->openEmbeddedImage(imageIndex, window) != 0 || window == nullptr)
        return nullptr;
    auto stage = std::make_unique<OG2TileStage>(std::unique_ptr<QVStream>(window), stripHeight_);
    // A stage whose band count has no strip layout is destroyed with the unique pointer.
    return OG2StripStage::hasStripLayout(stage->bandCount()) ? stage.release() : nullptr;
}

} // namespace Quorvel
