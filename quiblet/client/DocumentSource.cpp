/*
 * Builds, from a schema stream, the chain of parts that reads a Quiblet document: a
 * DocumentReader, an image description, a decoder, and a document image (a mosaic for composite
 * documents, a single item otherwise). It then adds an OG3 reader and a region decoder, which go
 * to setDecoding. Each part holds raw pointers to the parts made before it. Once the source is
 * built, save, load, requests and responses go to side_, with rectangles first clipped to the
 * image at the requested level. completeness_ decides when a region's held data is enough.
 */
#include "quiblet/client/DocumentSource.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/OG3ImageReader.h"
#include "image/RegionDecoder.h"
#include "quiblet/client/QuibletTileStage.h"
#include "quiblet/docimage/DocumentImage.h"
#include "quiblet/docimage/DocumentImageItem.h"
#include "quiblet/document/DocumentReader.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVUtilException.h"

#include <cstdint>

namespace Quorvel {

DocumentSource::DocumentSource() = default;

DocumentSource::~DocumentSource()
{
    // Each part reads through the ones made before it.
    releaseDecoding();
    // side_ points into image_, so it is cleared before image_ is destroyed.
    side_ = nullptr;
    image_.reset();
    decoder_.reset();
    info_.reset();
    reader_.reset();
    factories_.clear();
    ownedFactories_.clear();
}

int DocumentSource::build(QVStream& in, int blockCapacity, int hashBuckets)
{
    // Whatever goes wrong while building is a status: the document then falls back to other
    // ways of showing the image instead of failing its caller.
    try {
        return buildParts(in, blockCapacity, hashBuckets);
    } catch (const QVUtilException& e) {
        // A QVUtilException with code 0 would read as success, so it is turned into
        // QB_STS_NO_SOURCE.
        return e.code() ? e.code() : QB_STS_NO_SOURCE;
    } catch (...) {
        return QB_STS_NO_SOURCE;
    }
}

int DocumentSource::buildParts(QVStream& in, int blockCapacity, int hashBuckets)
{
    // A second build, or a non-positive capacity or bucket count, is refused before anything is
    // made; the unsigned casts below rely on this check.
    if (reader_ || blockCapacity <= 0 || hashBuckets <= 0)
        return DB_STS_NO_TYPE;
    const auto capacity = uint32_t(blockCapacity), buckets = uint32_t(hashBuckets);
    reader_ = std::make_unique<DocumentReader>(&in);
    if (const int status = reader_->open())
        return status;
    if (reader_->isComposite()) {
        auto info = std::make_unique<DocumentCompositeImageInfo>(reader_.get(), 0);
        // The typed pointer is taken before ownership moves into the base-typed member, because
        // the decoder needs the composite description type.
        DocumentCompositeImageInfo* composite = info.get();
        info_ = std::move(info);
        if (const int status = info_->open())
            return status;
        auto decoder = std::make_unique<DocumentCompositeDecoder>(composite, buckets, capacity);
        DocumentCompositeDecoder* tiles = decoder.get();
        decoder_ = std::move(decoder);
        if (const int status = decoder_->open())
            return status;
        // Tiles that are older-generation images come as message lists of their own.
        ownedFactories_.push_back(std::make_unique<QuibletTileStageFactory>());
        // factories_ holds non-owning pointers into ownedFactories_, which must stay alive as long
        // as the document image uses the list.
        for (auto& factory : ownedFactories_)
            factories_.push_back(factory.get());
        auto image = std::make_unique<DocumentImage>(tiles, factories_, nullptr, nullptr);
        side_ = image.get();
        image_ = std::move(image);
    } else {
        info_ = std::make_unique<DocumentImageInfo>(reader_.get(), 0);
        if (const int status = info_->open())
            return status;
        auto decoder = std::make_unique<DocumentDecoder>(info_.get(), buckets, capacity);
        DocumentDecoder* single = decoder.get();
        decoder_ = std::move(decoder);
        if (const int status = decoder_->open())
            return status;
        auto image = std::make_unique<DocumentImageItem>(single, nullptr, nullptr);
        side_ = image.get();
        image_ = std::move(image);
    }
    // When initialize fails, side_ is cleared so the source operations keep reporting not found;
    // the parts already built stay owned.
    if (const int status = image_->initialize()) {
        side_ = nullptr;
        return status;
    }
    auto reader = std::make_unique<OG3ImageReader>(reader_.get(), info_.get(), decoder_.get(), image_.get(), nullptr);
    // The region decoder is made from the reader, and both go to setDecoding together.
    std::unique_ptr<RegionDecoder> regionDecoder(reader->createRegionDecoder());
    if (!regionDecoder)
        return QB_STS_NO_SOURCE;
    setDecoding(std::move(reader), std::move(regionDecoder));
    return 0;
}

bool DocumentSource::setCompleteness(float value)
{
    // The negated test also refuses NaN, for which both comparisons are false.
    if (!(value > 0.0f && value <= 1.0f))
        return false;
    completeness_ = value;
    return true;
}

int DocumentSource::clipped(const ImageRect& rect, int level, RegionRect& out, int8_t& outLevel) const
{
    ImageReader* reader = imageReader();
    // Without a reader or side_ the source is not built. Levels outside int8_t are refused because
    // the document side takes the level as an int8_t.
    if (!reader || !side_ || level < INT8_MIN || level > INT8_MAX)
        return DB_STS_NOT_FOUND;
    out = RegionRect{rect.x0, rect.y0, rect.x1, rect.y1};
    clipRectToLevel(reader->width(), reader->height(), out, level);
    outLevel = int8_t(level);
    return 0;
}

int DocumentSource::save(QVStream& out)
{
    return side_ ? side_->saveAsContainer(out) : int(DB_STS_NOT_FOUND);
}

int DocumentSource::load(QVStream& in)
{
    return side_ ? side_->mergeFromContainer(in) : int(DB_STS_NOT_FOUND);
}

int DocumentSource::writeLevelRequest(QVStream& out, const ImageRect& rect, int level, bool& needed)
{
    RegionRect region;
    int8_t regionLevel = 0;
    if (const int status = clipped(rect, level, region, regionLevel))
        return status;
    // needed is set to true before the call; the document side receives it by reference and may
    // change it.
    needed = true;
    return side_->writeHeaderRequest(region, regionLevel, out, needed);
}

int DocumentSource::writeRegionRequest(QVStream& out, const ImageRect& rect, int level, bool& needed)
{
    RegionRect region;
    int8_t regionLevel = 0;
    if (const int status = clipped(rect, level, region, regionLevel))
        return status;
    // With completeness below 1, a region whose held share already reaches it sends no request. At
    // exactly 1 this check is skipped and the document side decides.
    if (completeness_ < 1.0f && isComplete(rect, level)) {
        needed = false;
        return 0;
    }
    return side_->writeDataRequest(region, regionLevel, out, needed);
}

int DocumentSource::applyResponse(QVStream& request, QVStream& response)
{
    return side_ ? side_->importAnswer(request, response) : int(DB_STS_NOT_FOUND);
}

bool DocumentSource::measure(const ImageRect& rect, int level, bool& complete, uint32_t& lengthCount,
                             uint32_t& dataCount, uint32_t& lengthBytes)
{
    RegionRect region;
    int8_t regionLevel = 0;
    complete = false;
    if (clipped(rect, level, region, regionLevel) != 0)
        return false;
    uint32_t dataBytes = 0;
    return side_->measureRegion(region, regionLevel, complete, lengthCount, dataCount, lengthBytes, dataBytes) == 0;
}

bool DocumentSource::knowsRegion(const ImageRect& rect, int level)
{
    bool complete = false;
    uint32_t lengthCount = 0, dataCount = 0, lengthBytes = 0;
    // Only the complete flag counts here, and only when measuring succeeds.
    return measure(rect, level, complete, lengthCount, dataCount, lengthBytes) && complete;
}

bool DocumentSource::isComplete(const ImageRect& rect, int level)
{
    bool complete = false;
    uint32_t lengthCount = 0, dataCount = 0, lengthBytes = 0;
    if (!measure(rect, level, complete, lengthCount, dataCount, lengthBytes))
        return false;
    if (!complete)
        return false;
    // Every block known and nothing of known length (all known-empty, or no OG3 image reached):
    // the server has nothing more to send, and a caller waiting for more would wait for ever.
    if (lengthCount == 0 || lengthBytes == 0)
        return true;
    // For example, 90 data segments out of 100 of known length pass a completeness of 0.9, while
    // 89 do not. The equality test keeps a fully held region complete whatever the rounding.
    return double(dataCount) / double(lengthCount) >= double(completeness_) || dataCount == lengthCount;
}

} // namespace Quorvel
