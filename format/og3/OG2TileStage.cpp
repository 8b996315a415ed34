#include "format/og3/OG2TileStage.h"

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

OG2TileStage::OG2TileStage(std::unique_ptr<QVStream> stream, int32_t stripHeight)
    : ImageStage(stripHeight, nullptr, nullptr), stream_(std::move(stream))
{
    reader_ = std::make_unique<OG2ImageReader>(stream_.get(), nullptr, 0);
    decoder_.reset(reader_->createRegionDecoder());
    width_ = reader_->width();
    height_ = reader_->height();
    bandCount_ = uint16_t(reader_->bandCount());
    levelCount_ = uint8_t(reader_->levelCount());
    const PixelProperties* properties = reader_->pixelProperties();
    bytesPerSample_ = uint8_t(properties->bytesPerSample());
    bitsPerSample_ = properties->bitsPerSample();
    reader_->getXResolution(xResolution_);
    reader_->getYResolution(yResolution_);
    reader_->getXOrigin(xOrigin_);
    reader_->getYOrigin(yOrigin_);
    xEnd_ = xOrigin_ + std::fabs(xResolution_) * (width_ - 1);
    yEnd_ = yOrigin_ - std::fabs(yResolution_) * (height_ - 1);
    worldWidth_ = width_ * xResolution_;
    worldHeight_ = yResolution_ * height_;
}

OG2TileStage::~OG2TileStage()
{
    // The region decoder reads through the reader, the reader through the stream.
    decoder_.reset();
    reader_.reset();
    stream_.reset();
}

int32_t OG2TileStage::mapRegionToLevel(const RegionRect& region, int8_t level, RegionRect& out)
{
    return mapRectBetweenLevels(region, 0, LevelSize{width_, height_}, level, out);
}

int32_t OG2TileStage::setRequest(const RegionRect& region, int8_t level)
{
    request_ = region;
    level_ = level;
    return 0;
}

void OG2TileStage::getRequest(RegionRect& region, int8_t& level)
{
    region = request_;
    level = level_;
}

int32_t OG2TileStage::begin()
{
    stripsDone_ = 0;
    const int64_t rows = std::max<int64_t>(request_.height(), 0);
    stripCount_ = uint32_t((rows + stripHeight_ - 1) / stripHeight_);
    return 0;
}

int32_t OG2TileStage::readStrip(RegionRect& rect, const uint8_t*& data, int64_t& byteCount)
{
    const int64_t top = int64_t(request_.y0) + int64_t(stripHeight_) * stripsDone_;
    const RegionRect strip{request_.x0, int32_t(std::min<int64_t>(top, INT32_MAX)), request_.x1,
                           int32_t(std::min<int64_t>(top + stripHeight_ - 1, request_.y1))};
    if (strip.width() < 0)
        return QV_STS_BAD_REGION;
    if (strip.height() < 0)
        return QV_STS_NEGATIVE_SIZE;
    const int64_t bytes = int64_t(bytesPerSample_) * bandCount_ * stripHeight_ * strip.width();
    if (int64_t(strip_.size()) < bytes)
        strip_.resize(size_t(bytes));

    decoder_->setRegion(ImageRect(strip.x0, strip.y0, 0, strip.x1, strip.y1, 0));
    if (decoder_->acceptsLevel() && (level_ >= 0 || decoder_->acceptsNegativeLevel()))
        decoder_->setLevel(level_);
    decoder_->begin();
    const int32_t space = bandCount_ == 1 ? COLOR_SPACE_GRAY : bandCount_ == 4 ? COLOR_SPACE_CMYK : COLOR_SPACE_RGB;
    PixelProperties format(INTERLEAVE_PIXEL, space, bytesPerSample_ == 2 ? SAMPLE_TYPE_U16 : SAMPLE_TYPE_U8);
    format.setBitsPerSample(bitsPerSample_);
    {
        // Sized from the strip, which is all the buffer holds; rows packed.
        SceneBuffer buffer(format, strip_.data(), strip_.size());
        buffer.setRegion(ImageRect(0, 0, 0, int32_t(strip.width()) - 1, int32_t(strip.height()) - 1, 0));
        buffer.setRowStride(strip.width() * bandCount_ * bytesPerSample_);
        buffer.beginPass();
        decoder_->decodeRegion(buffer);
        buffer.endPass();
    }
    decoder_->end();
    rect = strip;
    data = strip_.data();
    byteCount = bytes;
    ++stripsDone_;
    return 0;
}

ImageStage* OG2TileStageFactory::create(ImageContainer* container, int32_t imageIndex)
{
    auto* images = dynamic_cast<StreamImageContainer*>(container);
    if (!enabled_ || images == nullptr)
        return nullptr;
    QVStream* window = nullptr;
    if (images->openEmbeddedImage(imageIndex, window) != 0 || window == nullptr)
        return nullptr;
    return new OG2TileStage(std::unique_ptr<QVStream>(window), stripHeight_);
}

} // namespace Quorvel
